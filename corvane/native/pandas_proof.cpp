#include "pandas_proof.h"

namespace corvane::pandas_proof {

bool is_text(py::handle x, std::string_view text) {
    if (!x || !PyUnicode_CheckExact(x.ptr())) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(x.ptr(), &size);
    if (utf8 == nullptr) throw py::error_already_set();
    return std::string_view(utf8, static_cast<size_t>(size)) == text;
}

namespace {

// dict[name] for a text key, borrowed; null when absent.
PyObject* dict_entry(PyObject* dict, const char* name) {
    py::str key(name);
    PyObject* value = PyDict_GetItemWithError(dict, key.ptr());
    if (value == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

}  // namespace

py::object loaded_module(const char* name) {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* module = PyDict_Check(modules) ? dict_entry(modules, name) : nullptr;
    if (module == nullptr || !PyModule_Check(module)) return {};
    return py::reinterpret_borrow<py::object>(module);
}

py::object module_global(const char* module, const char* name) {
    py::object loaded = loaded_module(module);
    if (!loaded) return {};
    PyObject* value = dict_entry(PyModule_GetDict(loaded.ptr()), name);
    return value ? py::reinterpret_borrow<py::object>(value) : py::object();
}

bool is_pandas_release() {
    py::object pandas = loaded_module("pandas");
    return pandas && is_text(getattr_or_absent(pandas, "__version__"_t), version);
}

bool option_is(const char* section, const char* name, py::handle value) {
    // set_option and get_option keep every option in this dict of dicts,
    // under its dotted path.
    py::object options = module_global("pandas._config.config", "_global_config");
    if (!options || !PyDict_CheckExact(options.ptr())) return false;
    PyObject* group = dict_entry(options.ptr(), section);
    if (group == nullptr || !PyDict_CheckExact(group)) return false;
    PyObject* held = dict_entry(group, name);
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
           std::string_view(filename).ends_with(file);
}

bool is_compiled_function(py::handle fn, std::string_view module, std::string_view qualname) {
    if (!fn) return false;
    std::string_view type_name = Py_TYPE(fn.ptr())->tp_name;
    if (!type_name.ends_with(".cython_function_or_method") && !type_name.ends_with(".fused_cython_function"))
        return false;
    return is_text(getattr_or_absent(fn, "__module__"_t), module) &&
           is_text(getattr_or_absent(fn, "__qualname__"_t), qualname);
}

py::object bound_function(py::handle obj, py::handle name) {
    py::object bound = getattr_or_absent(obj, name);
    if (!bound || !PyMethod_Check(bound.ptr()) || PyMethod_GET_SELF(bound.ptr()) != obj.ptr()) return {};
    return py::reinterpret_borrow<py::object>(PyMethod_GET_FUNCTION(bound.ptr()));
}

}  // namespace corvane::pandas_proof
