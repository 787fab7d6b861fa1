// The building blocks of the native paths' proofs: that the functions a
// pandas result depends on are pandas' own, at the release the native code
// follows step for step, that pandas' options those functions read are at the
// values the native code follows, and that what the left-out steps would have
// done runs no code but the libraries' and the interpreter's own. A check
// that fails means "not proven": the caller then makes the pandas call itself.
//
// The checks read modules only from exactly a module's namespace, and an
// object's attributes only where its type is exactly the library's own (or,
// for a class, from its own namespace and those of its bases). They never
// read corvane's module-level names, never call a function a caller may have
// replaced. They trust, as installed, the code of pandas, numpy and the
// interpreter's import system.
#pragma once

#include "../py.h"

#include <initializer_list>
#include <string_view>

namespace corvane::pandas_proof {

// The pandas release the native paths follow.
inline constexpr const char* version = "2.2.3";

// Whether `x` is exactly a str holding `text`.
bool is_text(py::handle x, std::string_view text);

// dict[key], borrowed; null when absent. An error of the lookup is raised.
PyObject* dict_entry(PyObject* dict, py::handle key);
PyObject* dict_entry(PyObject* dict, const char* name);

// A module that is already loaded, from sys.modules (no import), when it is
// exactly a module (no caller's class between it and its namespace); empty
// otherwise.
py::object loaded_module(const char* name);

// The global `name` of the loaded module `module`, from its namespace itself
// (no attribute hooks, no import); empty if either is absent. The proofs take
// the library types they compare with from here, never through the module
// names a caller may rebind.
py::object module_global(const char* module, const char* name);

// numpy's ndarray type, when numpy's namespace holds numpy's own (a type of
// numpy's C code, which no caller can make or change); null otherwise.
PyTypeObject* ndarray_type();

// Whether `obj` is of exactly numpy's ndarray type (not a subclass).
bool is_ndarray(py::handle obj);

// Whether the type of `obj` is exactly the class `name` of the loaded module
// `module` (not a subclass).
bool is_exactly(py::handle obj, const char* module, const char* name);

// Whether the function `fn` reads the namespace of the loaded module
// `module` as its globals.
bool reads_namespace_of(py::handle fn, const char* module);

// Whether the loaded pandas is the release above.
bool is_pandas_release();

// Whether pandas' option `section.name` holds exactly `value`, read from
// pandas' own registry (no function of pandas called). False when the
// registry or the option is not there.
bool option_is(const char* section, const char* name, py::handle value);

// Whether `fn` is the plain Python function `qualname` of pandas' module
// `module`, defined in its file `file` (a path ending), whose import
// statements call the interpreter's own __import__.
bool is_pandas_function(py::handle fn, std::string_view module, std::string_view qualname, std::string_view file);

// Whether `fn` is pandas' compiled (Cython) function `qualname` of module
// `module`, of the Cython function types pandas' release is built with.
bool is_compiled_function(py::handle fn, std::string_view module, std::string_view qualname);

// Whether `cls` is a class pandas defines: the one that its module's
// namespace holds under its name.
bool is_pandas_class(PyTypeObject* cls);

// The attribute `name` of the class `cls` as a read of it on the class finds
// a function: from the class's namespace or its bases' (no metaclass code
// runs); empty when none holds it.
py::object class_attribute(py::handle cls, const char* name);

// The entry `name` of `obj`'s own instance dict, held (no attribute lookup,
// so no code of `obj`'s class runs); empty when absent.
py::object instance_field(py::handle obj, const char* name);

// The function of `obj.name` when it is a method bound to `obj` itself (not
// replaced on the instance); empty otherwise. `obj` is exactly a type of
// pandas' own.
py::object bound_function(py::handle obj, py::handle name);

// Whether `from <module> import <names>`, made by pandas' code with the
// interpreter's own __import__, runs none but the import system's own code:
// the module is loaded, exactly a module, not still being imported, and its
// namespace holds every name; a module that is not a package (whose
// __path__ the import system looks for, and misses) has no module __getattr__.
bool from_import_is_plain(const char* module, std::initializer_list<const char*> names);

}  // namespace corvane::pandas_proof
