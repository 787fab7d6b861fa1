#include "py.h"

#include <new>

namespace corvane {

void restore_current_exception() noexcept {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception in corvane");
    }
}

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw py::error_already_set();
}

void raise(PyObject* type, py::handle message) {
    PyErr_SetObject(type, message.ptr());
    throw py::error_already_set();
}

py::dict interpreter_builtins() {
    // PyEval_GetBuiltins answers for the running frame, or the interpreter's
    // own builtins when no Python frame is running.
    return py::reinterpret_borrow<py::dict>(PyEval_GetBuiltins());
}

py::object builtins_of(py::handle globals) {
    PyObject* b = PyDict_GetItemWithError(globals.ptr(), "__builtins__"_t.ptr());
    if (b != nullptr) {
        if (PyModule_Check(b)) return py::reinterpret_borrow<py::object>(PyModule_GetDict(b));
        return py::reinterpret_borrow<py::object>(b);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return interpreter_builtins();
}

py::object lookup(py::handle globals, const char* name) { return lookup(globals, py::str(name)); }

py::object lookup(py::handle globals, py::handle key) {
    PyObject* v = PyDict_GetItemWithError(globals.ptr(), key.ptr());
    if (v != nullptr) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object builtins = builtins_of(globals);
    v = PyObject_GetItem(builtins.ptr(), key.ptr());
    if (v != nullptr) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key.ptr());
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != nullptr) PyObject_SetAttrString(value, "name", key.ptr());
    PyErr_Restore(type, value, tb);
    throw py::error_already_set();
}

py::str format(py::handle x, const char* format_spec) {
    py::str s(format_spec);
    return format(x, s);
}

py::str format(py::handle x, py::handle format_spec) {
    return py::reinterpret_steal<py::str>(steal_or_throw(PyObject_Format(x.ptr(), format_spec.ptr())).release());
}

bool truthy(py::handle x) {
    int r = PyObject_IsTrue(x.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::object getattr_or_absent(py::handle x, py::handle name) {
    PyObject* v = nullptr;
    if (_PyObject_LookupAttr(x.ptr(), name.ptr(), &v) < 0) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

py::object import_module(py::handle globals, const char* name, py::handle fromlist) {
    py::object importer = lookup(globals, "__import__");
    py::object from = fromlist ? py::reinterpret_borrow<py::object>(fromlist) : py::none();
    return importer(py::str(name), globals, globals, from, 0);
}

py::object import_from(py::handle module, const char* name) {
    py::str key(name);
    PyObject* v = nullptr;
    if (_PyObject_LookupAttr(module.ptr(), key.ptr(), &v) < 0) throw py::error_already_set();
    if (v != nullptr) return py::reinterpret_steal<py::object>(v);

    // As the interpreter does for `from package import name`: a submodule
    // that the import system loaded but did not bind on its package.
    py::object pkgname = getattr_or_absent(module, py::str("__name__"));
    if (pkgname && PyUnicode_Check(pkgname.ptr())) {
        py::object fullname = steal_or_throw(PyUnicode_FromFormat("%U.%U", pkgname.ptr(), key.ptr()));
        PyObject* modules = PySys_GetObject("modules");
        if (modules != nullptr) {
            PyObject* sub = PyObject_GetItem(modules, fullname.ptr());
            if (sub != nullptr) return py::reinterpret_steal<py::object>(sub);
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
            PyErr_Clear();
        }
    }

    py::object shown = (pkgname && PyUnicode_Check(pkgname.ptr()))
        ? pkgname : py::reinterpret_steal<py::object>(PyUnicode_FromString("<unknown module name>"));
    PyObject* path = PyModule_Check(module.ptr()) ? PyModule_GetFilenameObject(module.ptr()) : nullptr;
    py::object msg;
    if (path == nullptr || !PyUnicode_Check(path)) {
        PyErr_Clear();
        Py_XDECREF(path);
        path = nullptr;
        msg = steal_or_throw(PyUnicode_FromFormat("cannot import name %R from %R (unknown location)",
                                                  key.ptr(), shown.ptr()));
    } else {
        msg = steal_or_throw(PyUnicode_FromFormat("cannot import name %R from %R (%S)",
                                                  key.ptr(), shown.ptr(), path));
    }
    py::object path_obj = py::reinterpret_steal<py::object>(path);
    PyErr_SetImportError(msg.ptr(), pkgname ? pkgname.ptr() : nullptr, path_obj ? path_obj.ptr() : nullptr);
    throw py::error_already_set();
}

}  // namespace corvane
