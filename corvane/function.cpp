#include "function.h"

#include <structmember.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace corvane {
namespace {

struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FunctionDecl* decl;
    size_t n_positional;     // parameters that take positional arguments, `self` included
    bool has_var_keyword;
    PyObject* param_names;   // tuple of the interned parameter names, in order
    PyObject* code;          // the code object of the call's frame, or null for none
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* annotations;
    PyObject* defaults;      // tuple for the last positional parameters, or null
    PyObject* kwdefaults;
    PyObject* signature;     // one set by the caller, or null
    PyObject* globals;
    PyObject* builtins;      // the builtins of `globals` when the function was made
    PyObject* cell;
    PyObject* dict;
    PyObject* weakrefs;
};

FunctionObject* as_function(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }

// ---- argument binding -------------------------------------------------------

[[noreturn]] void too_many_positional(FunctionObject* f, Py_ssize_t given, Py_ssize_t kwonly_given) {
    const auto count = static_cast<Py_ssize_t>(f->n_positional);
    const Py_ssize_t n_defaults = f->defaults ? PyTuple_GET_SIZE(f->defaults) : 0;
    py::object sig = n_defaults
        ? steal_or_throw(PyUnicode_FromFormat("from %zd to %zd", count - std::min(n_defaults, count), count))
        : steal_or_throw(PyUnicode_FromFormat("%zd", count));
    const bool plural = n_defaults || count != 1;
    py::object kwonly_sig = kwonly_given
        ? steal_or_throw(PyUnicode_FromFormat(" positional argument%s (and %zd keyword-only argument%s)",
                                              given != 1 ? "s" : "", kwonly_given,
                                              kwonly_given != 1 ? "s" : ""))
        : py::str("");
    PyErr_Format(PyExc_TypeError, "%U() takes %U positional argument%s but %zd%U %s given", f->qualname,
                 sig.ptr(), plural ? "s" : "", given, kwonly_sig.ptr(),
                 given == 1 && !kwonly_given ? "was" : "were");
    throw py::error_already_set();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as the interpreter words it.
[[noreturn]] void missing_arguments(FunctionObject* f, const char* kind, const std::vector<const char*>& names) {
    std::vector<py::object> reprs;
    for (const char* n : names) reprs.push_back(py::repr(py::str(n)));
    py::object listed;
    size_t len = reprs.size();
    if (len == 1) {
        listed = reprs[0];
    } else if (len == 2) {
        listed = steal_or_throw(PyUnicode_FromFormat("%U and %U", reprs[0].ptr(), reprs[1].ptr()));
    } else {
        py::list head;
        for (size_t i = 0; i + 2 < len; ++i) head.append(reprs[i]);
        py::object joined = py::str(", ").attr("join")(head);
        listed = steal_or_throw(PyUnicode_FromFormat("%U, %U, and %U", joined.ptr(), reprs[len - 2].ptr(),
                                                     reprs[len - 1].ptr()));
    }
    PyErr_Format(PyExc_TypeError, "%U() missing %i required %s argument%s: %U", f->qualname,
                 static_cast<int>(len), kind, len == 1 ? "" : "s", listed.ptr());
    throw py::error_already_set();
}

// The positional default of parameter i (`defaults` is f's __defaults__, held
// by the caller): the tuple fills the last positional parameters, as on the
// interpreter's functions. Borrowed; null when i has none.
PyObject* positional_default(const FunctionObject* f, py::handle defaults, size_t i) {
    if (!defaults || i >= f->n_positional) return nullptr;
    const auto n_defaults = static_cast<size_t>(PyTuple_GET_SIZE(defaults.ptr()));
    if (i + n_defaults < f->n_positional) return nullptr;
    return PyTuple_GET_ITEM(defaults.ptr(), i + n_defaults - f->n_positional);
}

// The arguments of one call, bound in place: borrowed from the caller, or
// owned here when they come from the function's defaults (a default may leave
// its tuple or dict while the call runs).
struct Bound {
    explicit Bound(size_t n_params) { std::fill_n(slots, n_params, nullptr); }
    ~Bound() {
        for (size_t i = 0; i < n_owned; ++i) Py_DECREF(owned[i]);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    // Binds parameter `i` to `value`, holding a reference for the call.
    void own(size_t i, PyObject* value) {
        owned[n_owned++] = Py_NewRef(value);
        slots[i] = value;
    }

    PyObject* slots[max_params];
    PyObject* owned[max_params];
    size_t n_owned = 0;
    py::object kwargs;
};

// The parameter a keyword names, as the interpreter finds it: by identity
// first, then by equality; -1 when none does. **kwargs is never named.
long find_keyword(FunctionObject* f, PyObject* key) {
    const Py_ssize_t n = PyTuple_GET_SIZE(f->param_names) - (f->has_var_keyword ? 1 : 0);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (PyTuple_GET_ITEM(f->param_names, i) == key) return static_cast<long>(i);
    for (Py_ssize_t i = 0; i < n; ++i) {
        int eq = PyObject_RichCompareBool(key, PyTuple_GET_ITEM(f->param_names, i), Py_EQ);
        if (eq < 0) throw py::error_already_set();
        if (eq) return static_cast<long>(i);
    }
    return -1;
}

void bind(FunctionObject* f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Bound& b) {
    const std::vector<Param>& params = f->decl->params;
    const size_t n_positional = f->n_positional;
    if (f->has_var_keyword) b.kwargs = steal_or_throw(PyDict_New());
    for (Py_ssize_t i = 0; i < nargs && static_cast<size_t>(i) < n_positional; ++i) b.slots[i] = args[i];

    // Keywords first, then the count of positionals, then what is missing:
    // the order in which the interpreter reports a bad call.
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = args[nargs + k];
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%U() keywords must be strings", f->qualname);
            throw py::error_already_set();
        }
        long at = find_keyword(f, key);
        if (at < 0) {
            if (!b.kwargs) {
                PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'", f->qualname, key);
                throw py::error_already_set();
            }
            if (PyDict_SetItem(b.kwargs.ptr(), key, value) < 0) throw py::error_already_set();
            continue;
        }
        if (b.slots[at] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%S'", f->qualname, key);
            throw py::error_already_set();
        }
        b.slots[at] = value;
    }

    if (static_cast<size_t>(nargs) > n_positional) {
        Py_ssize_t kwonly_given = 0;
        for (size_t i = 0; i < params.size(); ++i)
            kwonly_given += params[i].kind == ParamKind::keyword_only && b.slots[i] != nullptr;
        too_many_positional(f, nargs, kwonly_given);
    }

    py::object defaults = py::reinterpret_borrow<py::object>(f->defaults);
    std::vector<const char*> missing;
    for (size_t i = 0; i < n_positional; ++i) {
        if (b.slots[i] != nullptr) continue;
        if (PyObject* dflt = positional_default(f, defaults, i))
            b.own(i, dflt);
        else
            missing.push_back(params[i].name);
    }
    if (!missing.empty()) missing_arguments(f, "positional", missing);

    // Held for the lookups: a key's __eq__ may replace __kwdefaults__.
    py::object kwdefaults = py::reinterpret_borrow<py::object>(f->kwdefaults);
    for (size_t i = n_positional; i < params.size(); ++i) {
        if (params[i].kind != ParamKind::keyword_only || b.slots[i] != nullptr) continue;
        PyObject* dflt = nullptr;
        if (kwdefaults) {
            dflt = PyDict_GetItemWithError(kwdefaults.ptr(), PyTuple_GET_ITEM(f->param_names, i));
            if (dflt == nullptr && PyErr_Occurred()) throw py::error_already_set();
        }
        if (dflt != nullptr) {
            b.own(i, dflt);
        } else {
            missing.push_back(params[i].name);
        }
    }
    if (!missing.empty()) missing_arguments(f, "keyword-only", missing);
}

// Leaves the interpreter's recursion count as it found it.
struct RecursionGuard {
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
};

// The call's own frame, on top of the thread's frame stack while it runs.
class FrameScope {
public:
    explicit FrameScope(FunctionObject* f) {
        if (f->code == nullptr) return;
        tstate_ = PyThreadState_Get();
        frame_ = PyFrame_New(tstate_, reinterpret_cast<PyCodeObject*>(f->code), f->globals, nullptr);
        if (frame_ == nullptr) throw py::error_already_set();
        // The builtins the function was made with, not those its module
        // holds now: a Python function's frame has them so.
        Py_SETREF(frame_->f_builtins, Py_NewRef(f->builtins));
        tstate_->frame = frame_;
    }
    ~FrameScope() {
        if (frame_ == nullptr) return;
        tstate_->frame = frame_->f_back;
        Py_DECREF(frame_);
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    PyThreadState* tstate_ = nullptr;
    PyFrameObject* frame_ = nullptr;
};

}  // namespace

// The vectorcall entry of every function object: binds the arguments, runs
// the method's implementation, and turns a C++ exception into the pending
// Python error.
struct CallEntry {
    static PyObject* vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
        FunctionObject* f = as_function(callable);
        // A call counts against the recursion limit as a Python function's
        // does, so a loop through native methods ends in RecursionError.
        if (Py_EnterRecursiveCall("")) return nullptr;
        RecursionGuard leave;
        try {
            Bound bound(f->decl->params.size());
            bind(f, args, PyVectorcall_NARGS(nargsf), kwnames, bound);
            FrameScope frame(f);
            Call call(bound.slots, bound.kwargs, f->globals, f->builtins, f->cell);
            return f->decl->impl(call).release().ptr();
        } catch (...) {
            restore_current_exception();
            return nullptr;
        }
    }
};

namespace {

// ---- the type ---------------------------------------------------------------

int traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* f = as_function(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->param_names);
    Py_VISIT(f->code);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->annotations);
    Py_VISIT(f->defaults);
    Py_VISIT(f->kwdefaults);
    Py_VISIT(f->signature);
    Py_VISIT(f->globals);
    Py_VISIT(f->builtins);
    Py_VISIT(f->cell);
    Py_VISIT(f->dict);
    return 0;
}

int clear(PyObject* self) {
    FunctionObject* f = as_function(self);
    Py_CLEAR(f->param_names);
    Py_CLEAR(f->code);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->kwdefaults);
    Py_CLEAR(f->signature);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->builtins);
    Py_CLEAR(f->cell);
    Py_CLEAR(f->dict);
    return 0;
}

void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (as_function(self)->weakrefs != nullptr) PyObject_ClearWeakRefs(self);
    clear(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

PyObject* descr_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) {
        Py_INCREF(self);
        return self;
    }
    return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

int set_text(PyObject** field, PyObject* value, const char* what) {
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_INCREF(value);
    Py_SETREF(*field, value);
    return 0;
}

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_function(self)->name); }
int set_name(PyObject* self, PyObject* v, void*) { return set_text(&as_function(self)->name, v, "__name__"); }
PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(as_function(self)->qualname); }
int set_qualname(PyObject* self, PyObject* v, void*) {
    return set_text(&as_function(self)->qualname, v, "__qualname__");
}

PyObject* get_annotations(PyObject* self, void*) {
    FunctionObject* f = as_function(self);
    if (f->annotations == nullptr && (f->annotations = PyDict_New()) == nullptr) return nullptr;
    return Py_NewRef(f->annotations);
}

// A field that None (or deleting it) empties and that otherwise takes an
// object of `type`, as on the interpreter's functions.
int set_optional(PyObject** field, PyObject* v, PyTypeObject* type, const char* what) {
    if (v == Py_None) v = nullptr;
    if (v != nullptr && !PyObject_TypeCheck(v, type)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a %s object", what, type->tp_name);
        return -1;
    }
    Py_XINCREF(v);
    Py_XSETREF(*field, v);
    return 0;
}

int set_annotations(PyObject* self, PyObject* v, void*) {
    return set_optional(&as_function(self)->annotations, v, &PyDict_Type, "__annotations__");
}

PyObject* get_defaults(PyObject* self, void*) {
    PyObject* d = as_function(self)->defaults;
    return Py_NewRef(d != nullptr ? d : Py_None);
}

int set_defaults(PyObject* self, PyObject* v, void*) {
    return set_optional(&as_function(self)->defaults, v, &PyTuple_Type, "__defaults__");
}

PyObject* get_kwdefaults(PyObject* self, void*) {
    PyObject* d = as_function(self)->kwdefaults;
    return Py_NewRef(d != nullptr ? d : Py_None);
}

int set_kwdefaults(PyObject* self, PyObject* v, void*) {
    return set_optional(&as_function(self)->kwdefaults, v, &PyDict_Type, "__kwdefaults__");
}

// inspect.Signature built from the declared parameters, the keyword defaults
// and the annotations; inspect.signature reads __signature__ first, and drops
// `self` by itself for a bound method.
py::object build_signature(FunctionObject* f) {
    py::object inspect = py::module_::import("inspect");
    py::object parameter = inspect.attr("Parameter");
    py::object empty = parameter.attr("empty");
    py::object annotations = steal_or_throw(get_annotations(reinterpret_cast<PyObject*>(f), nullptr));
    py::object kwdefaults = py::reinterpret_borrow<py::object>(f->kwdefaults);
    py::object defaults = py::reinterpret_borrow<py::object>(f->defaults);
    py::list params;
    for (size_t i = 0; i < f->decl->params.size(); ++i) {
        const Param& p = f->decl->params[i];
        const char* kind = p.kind == ParamKind::positional     ? "POSITIONAL_OR_KEYWORD"
                           : p.kind == ParamKind::keyword_only ? "KEYWORD_ONLY"
                                                               : "VAR_KEYWORD";
        py::str name(p.name);
        py::object dflt = empty;
        if (PyObject* d = positional_default(f, defaults, i)) dflt = py::reinterpret_borrow<py::object>(d);
        if (p.kind == ParamKind::keyword_only && kwdefaults) {
            PyObject* d = PyDict_GetItemWithError(kwdefaults.ptr(), name.ptr());
            if (d != nullptr) dflt = py::reinterpret_borrow<py::object>(d);
            else if (PyErr_Occurred()) throw py::error_already_set();
        }
        PyObject* a = PyDict_GetItemWithError(annotations.ptr(), name.ptr());
        if (a == nullptr && PyErr_Occurred()) throw py::error_already_set();
        py::object annotation = a != nullptr ? py::reinterpret_borrow<py::object>(a) : empty;
        params.append(parameter(name, parameter.attr(kind), py::arg("default") = dflt,
                                py::arg("annotation") = annotation));
    }
    PyObject* r = PyDict_GetItemWithError(annotations.ptr(), py::str("return").ptr());
    if (r == nullptr && PyErr_Occurred()) throw py::error_already_set();
    py::object ret = r != nullptr ? py::reinterpret_borrow<py::object>(r) : inspect.attr("Signature").attr("empty");
    return inspect.attr("Signature")(params, py::arg("return_annotation") = ret);
}

// One the caller set, else made on each read, so that it shows the current
// defaults and annotations.
PyObject* get_signature(PyObject* self, void*) {
    if (as_function(self)->signature != nullptr) return Py_NewRef(as_function(self)->signature);
    try {
        return build_signature(as_function(self)).release().ptr();
    } catch (...) {
        restore_current_exception();
        return nullptr;
    }
}

// Any object may be set; deleting it brings back the one made from the
// declaration.
int set_signature(PyObject* self, PyObject* v, void*) {
    Py_XINCREF(v);
    Py_XSETREF(as_function(self)->signature, v);
    return 0;
}

// __module__ is an attribute of each function, as on the interpreter's own
// functions, while the type's __module__ stays the text of its own module:
// a member descriptor would take that place in the type's dict.
bool is_module_attribute(PyObject* name) {
    return PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) == 10 &&
           PyUnicode_CompareWithASCIIString(name, "__module__") == 0;
}

PyObject* getattro(PyObject* self, PyObject* name) {
    if (is_module_attribute(name)) {
        PyObject* m = as_function(self)->module;
        return Py_NewRef(m != nullptr ? m : Py_None);
    }
    return PyObject_GenericGetAttr(self, name);
}

int setattro(PyObject* self, PyObject* name, PyObject* value) {
    if (is_module_attribute(name)) {
        Py_XINCREF(value);
        Py_XSETREF(as_function(self)->module, value);
        return 0;
    }
    return PyObject_GenericSetAttr(self, name, value);
}

// Pickled and copied by reference, as a function is: by its qualified name in
// its module.
PyObject* reduce(PyObject* self, PyObject*) { return Py_NewRef(as_function(self)->qualname); }

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__defaults__", get_defaults, set_defaults, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, set_kwdefaults, nullptr, nullptr},
    {"__signature__", get_signature, set_signature, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FunctionObject, weakrefs), READONLY, nullptr},
    {"__doc__", T_OBJECT, offsetof(FunctionObject, doc), 0, nullptr},
    {"__globals__", T_OBJECT, offsetof(FunctionObject, globals), READONLY, nullptr},
    {"__builtins__", T_OBJECT, offsetof(FunctionObject, builtins), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(descr_get)},
    {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
    {Py_tp_getattro, reinterpret_cast<void*>(getattro)},
    {Py_tp_setattro, reinterpret_cast<void*>(setattro)},
    {Py_tp_getset, getset},
    {Py_tp_members, members},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec type_spec = {
    "corvane.function",
    sizeof(FunctionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_HAVE_VECTORCALL |
        Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

}  // namespace

namespace {

// An empty code object that names the method and the module's file, for the
// frame a call runs in.
py::object code_for(const FunctionDecl& decl, const ClassContext& cls) {
    PyObject* file = PyDict_GetItemWithError(cls.globals.ptr(), "__file__"_t.ptr());
    if (file == nullptr && PyErr_Occurred()) throw py::error_already_set();
    std::string filename = "<corvane>";
    if (file != nullptr && PyUnicode_Check(file)) {
        const char* utf8 = PyUnicode_AsUTF8(file);
        if (utf8 == nullptr) throw py::error_already_set();
        filename = utf8;
    }
    return steal_or_throw(reinterpret_cast<PyObject*>(PyCode_NewEmpty(filename.c_str(), decl.name, 1)));
}

}  // namespace

py::object new_function_type() {
    return steal_or_throw(PyType_FromSpec(&type_spec));
}

py::object make_function(const FunctionDecl& decl, const ClassContext& cls, py::dict annotations,
                         py::dict kwdefaults) {
    if (decl.params.size() > max_params) raise(PyExc_SystemError, "corvane: a method declares too many parameters");
    py::tuple param_names(decl.params.size());
    size_t n_positional = 0;
    bool has_var_keyword = false;
    for (size_t i = 0; i < decl.params.size(); ++i) {
        param_names[i] = steal_or_throw(PyUnicode_InternFromString(decl.params[i].name));
        n_positional += decl.params[i].kind == ParamKind::positional;
        has_var_keyword |= decl.params[i].kind == ParamKind::var_keyword;
    }

    auto* type = reinterpret_cast<PyTypeObject*>(cls.function_type.ptr());
    FunctionObject* f = PyObject_GC_New(FunctionObject, type);
    if (f == nullptr) throw py::error_already_set();
    f->vectorcall = CallEntry::vectorcall;
    f->decl = &decl;
    f->n_positional = n_positional;
    f->has_var_keyword = has_var_keyword;
    f->param_names = f->code = f->name = f->qualname = f->module = f->doc = nullptr;
    f->annotations = f->defaults = f->kwdefaults = f->signature = f->globals = f->builtins = f->cell = nullptr;
    f->dict = f->weakrefs = nullptr;
    py::object owner = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));
    f->param_names = param_names.release().ptr();
    if (decl.frame) f->code = code_for(decl, cls).release().ptr();

    py::str name(decl.name);
    py::object qualname = steal_or_throw(PyUnicode_FromFormat("%U.%U", cls.class_name.ptr(), name.ptr()));
    py::object doc = decl.doc ? py::object(py::str(decl.doc)) : py::object(py::none());
    f->name = name.release().ptr();
    f->qualname = qualname.release().ptr();
    f->module = py::object(cls.module_name).release().ptr();
    f->doc = doc.release().ptr();
    f->annotations = annotations.release().ptr();
    f->kwdefaults = PyDict_GET_SIZE(kwdefaults.ptr()) ? kwdefaults.release().ptr() : nullptr;
    f->globals = py::object(cls.globals).release().ptr();
    f->builtins = builtins_of(cls.globals).release().ptr();
    f->cell = cls.cell ? py::object(cls.cell).release().ptr() : nullptr;
    PyObject_GC_Track(owner.ptr());
    return owner;
}

void add_method(py::dict ns, const FunctionDecl& decl, const ClassContext& cls, py::dict annotations,
                py::dict kwdefaults) {
    ns[py::str(decl.name)] = make_function(decl, cls, std::move(annotations), std::move(kwdefaults));
}

py::object Annotations::optional(py::handle x) const { return item((*this)("Optional"), x); }
py::object Annotations::list(py::handle x) const { return item((*this)("List"), x); }
py::object Annotations::dict(py::handle key, py::handle value) const {
    return item((*this)("Dict"), py::make_tuple(key, value));
}
py::object Annotations::tuple(py::handle a, py::handle b) const { return item((*this)("Tuple"), py::make_tuple(a, b)); }
py::object Annotations::union_of(py::handle a, py::handle b) const {
    return item((*this)("Union"), py::make_tuple(a, b));
}

py::dict ordered_dict(std::initializer_list<std::pair<const char*, py::object>> items) {
    py::dict d;
    for (const auto& [k, v] : items) d[py::str(k)] = v;
    return d;
}

}  // namespace corvane
