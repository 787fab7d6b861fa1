#include "function.h"

#include <structmember.h>

#include <array>
#include <cstddef>
#include <string>

namespace corvane {
namespace {

struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FunctionSpec* decl;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* annotations;
    PyObject* kwdefaults;
    PyObject* globals;
    PyObject* cell;
    PyObject* dict;
    PyObject* weakrefs;
};

FunctionObject* as_function(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }

// ---- argument binding -------------------------------------------------------

size_t count_kind(const FunctionSpec& decl, ParamKind kind) {
    size_t n = 0;
    for (const Param& p : decl.params) n += p.kind == kind;
    return n;
}

[[noreturn]] void too_many_positional(FunctionObject* f, size_t n_positional, Py_ssize_t given,
                                      Py_ssize_t kwonly_given) {
    py::object kwonly_sig = kwonly_given
        ? steal_or_throw(PyUnicode_FromFormat(" positional argument%s (and %zd keyword-only argument%s)",
                                              given != 1 ? "s" : "", kwonly_given,
                                              kwonly_given != 1 ? "s" : ""))
        : py::str("");
    PyErr_Format(PyExc_TypeError, "%U() takes %zd positional argument%s but %zd%U %s given",
                 f->qualname, static_cast<Py_ssize_t>(n_positional), n_positional != 1 ? "s" : "",
                 given, kwonly_sig.ptr(), given == 1 && !kwonly_given ? "was" : "were");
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

struct Binder {
    FunctionObject* f;
    const FunctionSpec& decl;
    std::vector<PyObject*> slots;  // borrowed from the caller's arguments or `defaults`
    std::vector<py::object> defaults;  // owned: a default may leave its dict meanwhile
    py::dict kwargs;

    explicit Binder(FunctionObject* fn) : f(fn), decl(*fn->decl), slots(fn->decl->params.size(), nullptr) {}

    long find(PyObject* key) const {
        for (size_t i = 0; i < decl.params.size(); ++i) {
            const Param& p = decl.params[i];
            if (p.kind != ParamKind::var_keyword && PyUnicode_CompareWithASCIIString(key, p.name) == 0)
                return static_cast<long>(i);
        }
        return -1;
    }

    void bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        const size_t n_positional = count_kind(decl, ParamKind::positional);
        const bool has_var_keyword = count_kind(decl, ParamKind::var_keyword) > 0;
        for (Py_ssize_t i = 0; i < nargs && static_cast<size_t>(i) < n_positional; ++i) slots[i] = args[i];

        // Keywords first, then the count of positionals, then what is missing:
        // the order in which the interpreter reports a bad call.
        Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            PyObject* value = args[nargs + k];
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%U() keywords must be strings", f->qualname);
                throw py::error_already_set();
            }
            long at = find(key);
            if (at < 0) {
                if (!has_var_keyword) {
                    PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'", f->qualname, key);
                    throw py::error_already_set();
                }
                if (PyDict_SetItem(kwargs.ptr(), key, value) < 0) throw py::error_already_set();
                continue;
            }
            if (slots[at] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%S'", f->qualname, key);
                throw py::error_already_set();
            }
            slots[at] = value;
        }

        if (static_cast<size_t>(nargs) > n_positional) {
            Py_ssize_t kwonly_given = 0;
            for (size_t i = 0; i < decl.params.size(); ++i)
                kwonly_given += decl.params[i].kind == ParamKind::keyword_only && slots[i] != nullptr;
            too_many_positional(f, n_positional, nargs, kwonly_given);
        }

        std::vector<const char*> missing;
        for (size_t i = 0; i < decl.params.size(); ++i)
            if (decl.params[i].kind == ParamKind::positional && slots[i] == nullptr) missing.push_back(decl.params[i].name);
        if (!missing.empty()) missing_arguments(f, "positional", missing);

        // Held for the lookups: a key's __eq__ may replace __kwdefaults__.
        py::object kwdefaults = py::reinterpret_borrow<py::object>(f->kwdefaults);
        for (size_t i = 0; i < decl.params.size(); ++i) {
            if (decl.params[i].kind != ParamKind::keyword_only || slots[i] != nullptr) continue;
            PyObject* dflt = nullptr;
            if (kwdefaults && PyDict_Check(kwdefaults.ptr())) {
                dflt = PyDict_GetItemWithError(kwdefaults.ptr(), py::str(decl.params[i].name).ptr());
                if (dflt == nullptr && PyErr_Occurred()) throw py::error_already_set();
            }
            if (dflt != nullptr) {
                defaults.push_back(py::reinterpret_borrow<py::object>(dflt));
                slots[i] = dflt;
            } else {
                missing.push_back(decl.params[i].name);
            }
        }
        if (!missing.empty()) missing_arguments(f, "keyword-only", missing);
    }
};

}  // namespace

struct CallBuilder {
    static PyObject* invoke(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
        FunctionObject* f = as_function(callable);
        try {
            Binder binder(f);
            binder.bind(args, PyVectorcall_NARGS(nargsf), kwnames);
            Call call;
            call.args_.reserve(binder.slots.size());
            for (PyObject* a : binder.slots) call.args_.push_back(py::reinterpret_borrow<py::object>(a));
            call.kwargs_ = std::move(binder.kwargs);
            call.globals_ = f->globals;
            call.cell_ = f->cell;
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
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->annotations);
    Py_VISIT(f->kwdefaults);
    Py_VISIT(f->globals);
    Py_VISIT(f->cell);
    Py_VISIT(f->dict);
    return 0;
}

int clear(PyObject* self) {
    FunctionObject* f = as_function(self);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->kwdefaults);
    Py_CLEAR(f->globals);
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

int set_annotations(PyObject* self, PyObject* v, void*) {
    if (v == Py_None) v = nullptr;
    if (v != nullptr && !PyDict_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XINCREF(v);
    Py_XSETREF(as_function(self)->annotations, v);
    return 0;
}

PyObject* get_defaults(PyObject*, void*) { Py_RETURN_NONE; }

PyObject* get_kwdefaults(PyObject* self, void*) {
    PyObject* d = as_function(self)->kwdefaults;
    return Py_NewRef(d != nullptr ? d : Py_None);
}

int set_kwdefaults(PyObject* self, PyObject* v, void*) {
    if (v == Py_None) v = nullptr;
    if (v != nullptr && !PyDict_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__kwdefaults__ must be set to a dict object");
        return -1;
    }
    Py_XINCREF(v);
    Py_XSETREF(as_function(self)->kwdefaults, v);
    return 0;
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
    py::list params;
    for (const Param& p : f->decl->params) {
        const char* kind = p.kind == ParamKind::positional     ? "POSITIONAL_OR_KEYWORD"
                           : p.kind == ParamKind::keyword_only ? "KEYWORD_ONLY"
                                                               : "VAR_KEYWORD";
        py::str name(p.name);
        py::object dflt = empty;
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

// Made on each read, so that it shows the current defaults and annotations.
PyObject* get_signature(PyObject* self, void*) {
    try {
        return build_signature(as_function(self)).release().ptr();
    } catch (...) {
        restore_current_exception();
        return nullptr;
    }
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
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, set_kwdefaults, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FunctionObject, weakrefs), READONLY, nullptr},
    {"__module__", T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(FunctionObject, doc), 0, nullptr},
    {"__globals__", T_OBJECT, offsetof(FunctionObject, globals), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(descr_get)},
    {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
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
        Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

}  // namespace

py::object new_function_type() {
    return steal_or_throw(PyType_FromSpec(&type_spec));
}

py::object make_function(const FunctionSpec& decl, const ClassContext& cls, py::dict annotations,
                         py::dict kwdefaults) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.function_type.ptr());
    FunctionObject* f = PyObject_GC_New(FunctionObject, type);
    if (f == nullptr) throw py::error_already_set();
    f->vectorcall = CallBuilder::invoke;
    f->decl = &decl;
    f->name = f->qualname = f->module = f->doc = nullptr;
    f->annotations = f->kwdefaults = f->globals = f->cell = nullptr;
    f->dict = f->weakrefs = nullptr;
    py::object owner = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));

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
    f->cell = cls.cell ? py::object(cls.cell).release().ptr() : nullptr;
    PyObject_GC_Track(owner.ptr());
    return owner;
}

void add_method(py::dict ns, const FunctionSpec& decl, const ClassContext& cls, py::dict annotations,
                py::dict kwdefaults) {
    ns[py::str(decl.name)] = make_function(decl, cls, std::move(annotations), std::move(kwdefaults));
}

py::dict ordered_dict(std::initializer_list<std::pair<const char*, py::object>> items) {
    py::dict d;
    for (const auto& [k, v] : items) d[py::str(k)] = v;
    return d;
}

}  // namespace corvane
