// What the native paths check before they stand in for a pandas call: that
// the functions pandas' result depends on are pandas' own, at the release the
// native code follows step for step, and that pandas' options those functions
// read are at the values the native code follows. A check that fails means
// "not proven": the caller then makes the pandas call itself.
//
// The checks read only what no caller can observe: the libraries' loaded
// modules and their namespaces, the attributes of exactly pandas' and numpy's
// own types, pandas' registry of options. They never read the module-level
// names of corvane, never run code of the caller's.
#pragma once

#include "../py.h"

#include <string_view>

namespace corvane::pandas_proof {

// The pandas release the native paths follow.
inline constexpr const char* version = "2.2.3";

// Whether `x` is exactly a str holding `text`.
bool is_text(py::handle x, std::string_view text);

// A module that is already loaded, from sys.modules (no import); empty if not.
py::object loaded_module(const char* name);

// The global `name` of the loaded module `module`, from its namespace itself
// (no attribute hooks, no import); empty if either is absent. The proofs take
// the library types they compare with from here, never through the module
// names a caller may rebind.
py::object module_global(const char* module, const char* name);

// Whether the loaded pandas is the release above.
bool is_pandas_release();

// Whether pandas' option `section.name` holds exactly `value`, read from
// pandas' own registry (no function of pandas called). False when the
// registry or the option is not there.
bool option_is(const char* section, const char* name, py::handle value);

// Whether `fn` is the plain Python function `qualname` of pandas' module
// `module`, defined in its file `file` (a path ending).
bool is_pandas_function(py::handle fn, std::string_view module, std::string_view qualname, std::string_view file);

// Whether `fn` is pandas' compiled (Cython) function `qualname` of module
// `module`.
bool is_compiled_function(py::handle fn, std::string_view module, std::string_view qualname);

// The function of `obj.name` when it is a method bound to `obj` itself (not
// replaced on the instance); empty otherwise.
py::object bound_function(py::handle obj, py::handle name);

}  // namespace corvane::pandas_proof
