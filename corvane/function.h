// Native functions that behave as the interpreter's own Python functions when
// stored in a class: they bind to instances, carry __name__, __qualname__,
// __module__, __doc__, __annotations__ and keyword defaults, parse arguments
// with the interpreter's TypeError texts and answer inspect.signature.
#pragma once

#include "py.h"

#include <initializer_list>
#include <vector>

namespace corvane {

enum class ParamKind { positional, keyword_only, var_keyword };

struct Param {
    const char* name;
    ParamKind kind = ParamKind::positional;
};

class Call;
using Impl = py::object (*)(Call&);

// The most parameters a method may declare, `self` included; the arguments of
// a call are bound in place into an array of this size.
inline constexpr size_t max_params = 12;

// What a method is, fixed at compile time. Its annotations and keyword
// defaults are Python objects and are made when the class is created.
struct FunctionDecl {
    const char* name;
    std::vector<Param> params;  // `self` first
    Impl impl;
    const char* doc = nullptr;
    // Whether a call runs in a frame of its own, as a Python function does, so
    // that what the libraries it calls see of their caller (the module that
    // warnings are attributed to, sys._getframe) is this module, not the
    // caller's code. Methods that call into the libraries set it.
    bool frame = false;
};

// The arguments of one call, bound to the parameters in declaration order.
// The arguments are borrowed from the caller, who holds them for the call.
class Call {
public:
    py::handle arg(size_t i) const { return args_[i]; }
    py::handle self() const { return args_[0]; }
    // Collected **kwargs, in the order given: a new dict on each call of a
    // function that declares them (an empty one when none), as the interpreter
    // makes it; a null handle for any other function.
    py::handle kwargs() const { return kwargs_; }
    // The module namespace the function was created in: module-level names
    // are read from here at the moment of use, and then from the builtins the
    // function took from it when it was made, as a Python function does.
    py::handle globals() const { return globals_; }
    py::object global(const char* name) const { return lookup(globals_, builtins_, py::str(name)); }
    py::object global(py::handle name) const { return lookup(globals_, builtins_, name); }
    // <name>.<attr> for a module-level name, both read now: np.mean is
    // global_attr("np"_t, "mean"_t).
    py::object global_attr(py::handle name, py::handle attr) const { return py::getattr(global(name), attr); }
    // self.<method>(df, **kwargs): the frame and this call's collected
    // keywords, passed on unchanged.
    py::object forward(py::handle method, py::handle df) const {
        py::object fn = py::getattr(self(), method);
        py::object args = py::make_tuple(df);
        return steal_or_throw(PyObject_Call(fn.ptr(), args.ptr(), kwargs_.ptr()));
    }
    // The class cell shared by the methods of a class body, if any.
    py::handle class_cell() const { return cell_; }

private:
    friend struct CallEntry;
    Call(PyObject* const* args, py::handle kwargs, py::handle globals, py::handle builtins, py::handle cell)
        : args_(args), kwargs_(kwargs), globals_(globals), builtins_(builtins), cell_(cell) {}
    PyObject* const* args_;
    py::handle kwargs_;
    py::handle globals_;
    py::handle builtins_;
    py::handle cell_;
};

// Where a class body creates its functions.
struct ClassContext {
    py::str class_name;
    py::object module_name;  // the module's __name__ when the class is created
    py::dict globals;
    py::object cell;  // may be empty
    py::object function_type;  // from new_function_type(), one per module execution
};

// The type of the function objects; made anew each time the module body runs,
// so that no process-wide static holds a Python object.
py::object new_function_type();

// Creates the function object for `decl` as a method of the class described
// by `cls`. `annotations` maps parameter names (and "return") to their
// annotations; `kwdefaults` holds the keyword-only defaults (may be empty).
py::object make_function(const FunctionDecl& decl, const ClassContext& cls,
                         py::dict annotations = py::dict(), py::dict kwdefaults = py::dict());

// Enters the function for `decl` into the class namespace `ns` under its name.
void add_method(py::dict ns, const FunctionDecl& decl, const ClassContext& cls,
                py::dict annotations = py::dict(), py::dict kwdefaults = py::dict());

// Builds {name: value, ...} in the given order; a helper for annotation tables.
py::dict ordered_dict(std::initializer_list<std::pair<const char*, py::object>> items);

// The annotations of methods, made as a class body makes them: names read
// from the module's namespace (then the builtins), and the typing forms
// subscripted from the module's typing names.
class Annotations {
public:
    explicit Annotations(py::handle globals) : globals_(globals) {}
    py::object operator()(const char* name) const { return lookup(globals_, name); }
    py::object optional(py::handle x) const;                  // Optional[x]
    py::object list(py::handle x) const;                      // List[x]
    py::object dict(py::handle key, py::handle value) const;  // Dict[key, value]
    py::object tuple(py::handle a, py::handle b) const;       // Tuple[a, b]
    py::object union_of(py::handle a, py::handle b) const;    // Union[a, b]

private:
    py::handle globals_;
};

}  // namespace corvane
