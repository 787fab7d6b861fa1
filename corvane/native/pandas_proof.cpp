#include "pandas_proof.h"

#include <cstring>

namespace corvane::pandas_proof {

bool is_text(py::handle x, std::string_view text) {
    if (!x || !PyUnicode_CheckExact(x.ptr())) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(x.ptr(), &size);
    if (utf8 == nullptr) throw py::error_already_set();
    return std::string_view(utf8, static_cast<size_t>(size)) == text;
}

PyObject* dict_entry(PyObject* dict, py::handle key) {
    PyObject* value = PyDict_GetItemWithError(dict, key.ptr());
    if (value == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

PyObject* dict_entry(PyObject* dict, const char* name) { return dict_entry(dict, py::str(name)); }

namespace {

// A type written in C (numpy's, Cython's, the interpreter's): code in Python
// cannot make one, nor change its slots or its namespace.
bool is_static_type(PyTypeObject* type, std::string_view name) {
    return !(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && std::string_view(type->tp_name) == name;
}

// Whether `f` is the interpreter's own builtins.__import__: the C function of
// that name in the builtins module's own table of functions.
bool is_interpreter_import(PyObject* f) {
    if (f == nullptr || !PyCFunction_CheckExact(f)) return false;
    PyObject* owner = PyCFunction_GET_SELF(f);
    if (owner == nullptr || !PyModule_CheckExact(owner)) return false;
    PyModuleDef* def = PyModule_GetDef(owner);
    if (def == nullptr || def->m_name == nullptr || std::strcmp(def->m_name, "builtins") != 0 ||
        def->m_methods == nullptr)
        return false;
    for (PyMethodDef* method = def->m_methods; method->ml_name != nullptr; ++method)
        if (std::strcmp(method->ml_name, "__import__") == 0)
            return reinterpret_cast<PyCFunctionObject*>(f)->m_ml == method;
    return false;
}

// Whether an import statement in the function `fn` calls the interpreter's
// own __import__: the one in the builtins `fn` was made with, where the
// interpreter looks it up.
bool imports_with_interpreters_import(PyObject* fn) {
    PyObject* builtins = reinterpret_cast<PyFunctionObject*>(fn)->func_builtins;
    return builtins != nullptr && PyDict_CheckExact(builtins) &&
           is_interpreter_import(dict_entry(builtins, "__import__"_t));
}

// Whether the import system, finding the module of namespace `ns` in
// sys.modules, takes it as it is: its __spec__ is None, exactly the import
// system's ModuleSpec not marked as still initializing, or absent from a
// module without a module __getattr__ (which the read would call). Any other
// __spec__ would be asked whether it is initializing, running its code.
bool is_initialized(PyObject* ns) {
    PyObject* found = dict_entry(ns, "__spec__"_t);
    if (found == nullptr) return dict_entry(ns, "__getattr__"_t) == nullptr;
    if (found == Py_None) return true;
    py::object how_loaded = py::reinterpret_borrow<py::object>(found);
    if (!is_exactly(how_loaded, "_frozen_importlib", "ModuleSpec")) return false;
    py::object initializing = instance_field(how_loaded, "_initializing");
    return !initializing || initializing.ptr() == Py_False;
}

}  // namespace

py::object loaded_module(const char* name) {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* module = PyDict_Check(modules) ? dict_entry(modules, name) : nullptr;
    if (module == nullptr || !PyModule_CheckExact(module)) return {};
    return py::reinterpret_borrow<py::object>(module);
}

py::object module_global(const char* module, const char* name) {
    py::object loaded = loaded_module(module);
    if (!loaded) return {};
    PyObject* value = dict_entry(PyModule_GetDict(loaded.ptr()), name);
    return value ? py::reinterpret_borrow<py::object>(value) : py::object();
}

PyTypeObject* ndarray_type() {
    py::object ndarray = module_global("numpy", "ndarray");
    if (!ndarray || !PyType_Check(ndarray.ptr())) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(ndarray.ptr());
    return is_static_type(type, "numpy.ndarray") ? type : nullptr;
}

bool is_ndarray(py::handle obj) {
    PyTypeObject* ndarray = ndarray_type();
    return ndarray != nullptr && Py_TYPE(obj.ptr()) == ndarray;
}

bool is_exactly(py::handle obj, const char* module, const char* name) {
    py::object cls = module_global(module, name);
    return cls && reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())) == cls.ptr();
}

bool reads_namespace_of(py::handle fn, const char* module) {
    py::object loaded = loaded_module(module);
    return loaded && PyFunction_Check(fn.ptr()) && PyFunction_GET_GLOBALS(fn.ptr()) == PyModule_GetDict(loaded.ptr());
}

bool is_pandas_release() { return is_text(module_global("pandas", "__version__"), version); }

bool option_is(const char* section, const char* name, py::handle value) {
    // set_option and get_option keep every option in this dict of dicts,
    // under its dotted path.
    py::object options = module_global("pandas._config.config", "_global_config");
    if (!options || !PyDict_CheckExact(options.ptr())) return false;
    PyObject* found = dict_entry(options.ptr(), section);
    if (found == nullptr || !PyDict_CheckExact(found)) return false;
    py::object group = py::reinterpret_borrow<py::object>(found);
    PyObject* held = dict_entry(group.ptr(), name);
    return held != nullptr && held == value.ptr();
}

bool is_pandas_function(py::handle fn, std::string_view module, std::string_view qualname, std::string_view file) {
    if (!fn || !PyFunction_Check(fn.ptr())) return false;
    auto* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(fn.ptr()));
    if (!PyUnicode_Check(code->co_filename)) return false;
    const char* filename = PyUnicode_AsUTF8(code->co_filename);
    if (filename == nullptr) throw py::error_already_set();
    return is_text(PyFunction_GET_MODULE(fn.ptr()), module) &&
           is_text(reinterpret_cast<PyFunctionObject*>(fn.ptr())->func_qualname, qualname) &&
           std::string_view(filename).ends_with(file) && imports_with_interpreters_import(fn.ptr());
}

bool is_compiled_function(py::handle fn, std::string_view module, std::string_view qualname) {
    // The types Cython 3.0.11, which pandas' release is built with, gives its
    // functions; their __module__ and __qualname__ are Cython's own fields.
    if (!fn || !(is_static_type(Py_TYPE(fn.ptr()), "_cython_3_0_11.cython_function_or_method") ||
                 is_static_type(Py_TYPE(fn.ptr()), "_cython_3_0_11.fused_cython_function")))
        return false;
    return is_text(getattr_or_absent(fn, "__module__"_t), module) &&
           is_text(getattr_or_absent(fn, "__qualname__"_t), qualname);
}

bool is_pandas_class(PyTypeObject* cls) {
    if (!(cls->tp_flags & Py_TPFLAGS_HEAPTYPE)) return false;
    // Held: `cls` may be an object's type, which a caller's comparison in a
    // lookup below could change, dropping the last reference.
    py::object held_cls = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(cls));
    PyObject* found = dict_entry(cls->tp_dict, "__module__"_t);
    PyObject* held_qualname = reinterpret_cast<PyHeapTypeObject*>(cls)->ht_qualname;
    if (found == nullptr || !PyUnicode_CheckExact(found) || held_qualname == nullptr ||
        !PyUnicode_CheckExact(held_qualname))
        return false;
    // Held: the lookups below may run a caller's comparison, which could
    // replace either on the class.
    py::object module = py::reinterpret_borrow<py::object>(found);
    py::object qualname = py::reinterpret_borrow<py::object>(held_qualname);
    const char* module_name = PyUnicode_AsUTF8(module.ptr());
    const char* name = PyUnicode_AsUTF8(qualname.ptr());
    if (module_name == nullptr || name == nullptr) throw py::error_already_set();
    return std::string_view(module_name).starts_with("pandas.") &&
           module_global(module_name, name).ptr() == reinterpret_cast<PyObject*>(cls);
}

py::object class_attribute(py::handle cls, const char* name) {
    if (!cls || !PyType_Check(cls.ptr())) return {};
    py::str key(name);
    // The interpreter's own lookup through the bases (which sets no error).
    PyObject* found = _PyType_Lookup(reinterpret_cast<PyTypeObject*>(cls.ptr()), key.ptr());
    return found ? py::reinterpret_borrow<py::object>(found) : py::object();
}

py::object instance_field(py::handle obj, const char* name) {
    py::object fields = steal_or_throw(PyObject_GenericGetDict(obj.ptr(), nullptr));
    PyObject* value = PyDict_CheckExact(fields.ptr()) ? dict_entry(fields.ptr(), name) : nullptr;
    return value ? py::reinterpret_borrow<py::object>(value) : py::object();
}

py::object bound_function(py::handle obj, py::handle name) {
    py::object bound = getattr_or_absent(obj, name);
    if (!bound || !PyMethod_Check(bound.ptr()) || PyMethod_GET_SELF(bound.ptr()) != obj.ptr()) return {};
    return py::reinterpret_borrow<py::object>(PyMethod_GET_FUNCTION(bound.ptr()));
}

bool from_import_is_plain(const char* module, std::initializer_list<const char*> names) {
    py::object loaded = loaded_module(module);
    if (!loaded) return false;
    PyObject* ns = PyModule_GetDict(loaded.ptr());
    if (!is_initialized(ns)) return false;
    for (const char* name : names)
        if (dict_entry(ns, name) == nullptr) return false;
    return dict_entry(ns, "__path__"_t) != nullptr || dict_entry(ns, "__getattr__"_t) == nullptr;
}

}  // namespace corvane::pandas_proof
