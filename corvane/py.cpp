/*
 * Thin wrappers over the CPython C API: each failing call leaves the interpreter's error set and
 * throws py::error_already_set, and restore_current_exception turns a C++ exception in flight back
 * into a Python error. Several helpers copy what the interpreter itself does, such as global name
 * lookup through globals and then builtins, the import statement's call of __import__, the
 * sys.modules fallback of `from package import name`, and unpacking into two values, with the
 * interpreter's own error messages. The only state they share is the interpreter's error
 * indicator, which every throw expects to be set.
 */
#include "py.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace corvane {

// Must be called from inside a catch block, since the bare rethrow needs an exception in flight.
// Each C++ exception becomes a Python error: a saved Python error is restored, bad_alloc becomes
// MemoryError, and any other exception becomes SystemError.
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

// The error is set before the throw, so the handler that restores it finds it in place.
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

// __builtins__ in globals may be a module, whose dict is used, or any mapping, used as it is; when
// the name is absent, the interpreter's builtins are used.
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

namespace {

// The value of `key` in `globals`, borrowed; null when absent.
PyObject* global_entry(py::handle globals, py::handle key) {
    PyObject* v = PyDict_GetItemWithError(globals.ptr(), key.ptr());
    if (v == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// builtins[key], or the interpreter's NameError for a missing name.
py::object builtin_entry(py::handle builtins, py::handle key) {
    // GetItem rather than a dict lookup, because builtins may be a mapping of any type; only a
    // KeyError turns into NameError.
    PyObject* v = PyObject_GetItem(builtins.ptr(), key.ptr());
    if (v != nullptr) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key.ptr());
    // Normalizing makes the NameError an instance, so its `name` attribute can be set as the
    // interpreter sets it.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != nullptr) PyObject_SetAttrString(value, "name", key.ptr());
    PyErr_Restore(type, value, tb);
    throw py::error_already_set();
}

}  // namespace

// Globals first, then builtins: with no "len" in globals, lookup(globals, "len") returns
// builtins_of(globals)["len"].
py::object lookup(py::handle globals, py::handle key) {
    if (PyObject* v = global_entry(globals, key)) return py::reinterpret_borrow<py::object>(v);
    return builtin_entry(builtins_of(globals), key);
}

// Same as above, but with the builtins given by the caller instead of being found through globals.
py::object lookup(py::handle globals, py::handle builtins, py::handle key) {
    if (PyObject* v = global_entry(globals, key)) return py::reinterpret_borrow<py::object>(v);
    return builtin_entry(builtins, key);
}

py::str format(py::handle x, const char* format_spec) {
    py::str s(format_spec);
    return format(x, s);
}

py::str format(py::handle x, py::handle format_spec) {
    return py::reinterpret_steal<py::str>(steal_or_throw(PyObject_Format(x.ptr(), format_spec.ptr())).release());
}

bool truthy(py::handle x) {
    // PyObject_IsTrue returns -1 on error, otherwise 0 or 1.
    int r = PyObject_IsTrue(x.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::object getattr_or_absent(py::handle x, py::handle name) {
    PyObject* v = nullptr;
    // An AttributeError gives 0 with v left null, so an empty object means absent; any other error
    // is thrown.
    if (_PyObject_LookupAttr(x.ptr(), name.ptr(), &v) < 0) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

py::object import_module(py::handle globals, const char* name, py::handle fromlist) {
    // The import statement takes __import__ from the builtins alone, never
    // from the module's namespace, and only from a dict of them.
    py::object builtins = builtins_of(globals);
    // This is the interpreter's own message when builtins is not a dict.
    if (!PyDict_Check(builtins.ptr())) raise(PyExc_SystemError, "bad argument to internal function");
    PyObject* importer = global_entry(builtins, "__import__"_t);
    if (importer == nullptr) raise(PyExc_ImportError, "__import__ not found");
    py::object import_function = py::reinterpret_borrow<py::object>(importer);
    py::object from = fromlist ? py::reinterpret_borrow<py::object>(fromlist) : py::none();
    // Calls __import__(name, globals, globals, fromlist, 0); level 0 means an absolute import.
    // With a None fromlist, a dotted name such as "a.b" returns the top package "a".
    return import_function(py::str(name), globals, globals, from, 0);
}

py::object import_from(py::handle module, const char* name) {
    py::str key(name);
    PyObject* v = nullptr;
    if (_PyObject_LookupAttr(module.ptr(), key.ptr(), &v) < 0) throw py::error_already_set();
    if (v != nullptr) return py::reinterpret_steal<py::object>(v);

    // As the interpreter does for `from package import name`: a submodule
    // that the import system loaded but did not bind on its package.
    py::object pkgname = getattr_or_absent(module, py::str("__name__"));
    // Only a str __name__ can build the full name; for "pkg" and "sub", sys.modules["pkg.sub"] is
    // tried.
    if (pkgname && PyUnicode_Check(pkgname.ptr())) {
        py::object fullname = steal_or_throw(PyUnicode_FromFormat("%U.%U", pkgname.ptr(), key.ptr()));
        PyObject* modules = PySys_GetObject("modules");
        if (modules != nullptr) {
            PyObject* sub = PyObject_GetItem(modules, fullname.ptr());
            if (sub != nullptr) return py::reinterpret_steal<py::object>(sub);
            // Only a missing key falls through to ImportError; any other error from sys.modules
            // propagates.
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
            PyErr_Clear();
        }
    }

    py::object shown = (pkgname && PyUnicode_Check(pkgname.ptr()))
        ? pkgname : steal_or_throw(PyUnicode_FromString("<unknown module name>"));
    py::object path = py::reinterpret_steal<py::object>(
        PyModule_Check(module.ptr()) ? PyModule_GetFilenameObject(module.ptr()) : nullptr);
    if (!path || !PyUnicode_Check(path.ptr())) {
        PyErr_Clear();
        path = py::object();
    }
    py::object msg = path ? steal_or_throw(PyUnicode_FromFormat("cannot import name %R from %R (%S)", key.ptr(),
                                                                shown.ptr(), path.ptr()))
                          : steal_or_throw(PyUnicode_FromFormat("cannot import name %R from %R (unknown location)",
                                                                key.ptr(), shown.ptr()));
    // Sets the ImportError's name and path attributes along with the message.
    PyErr_SetImportError(msg.ptr(), pkgname ? pkgname.ptr() : nullptr, path ? path.ptr() : nullptr);
    throw py::error_already_set();
}

// ---- the interpreter's operations -------------------------------------------

py::object rich_compare(py::handle a, py::handle b, int op) {
    return steal_or_throw(PyObject_RichCompare(a.ptr(), b.ptr(), op));
}

namespace {

// The comparison's result is judged by its truth, so a result whose __bool__ raises makes the
// error propagate.
bool compare(py::handle a, py::handle b, int op) { return truthy(rich_compare(a, b, op)); }

}  // namespace

bool lt(py::handle a, py::handle b) { return compare(a, b, Py_LT); }
bool le(py::handle a, py::handle b) { return compare(a, b, Py_LE); }
bool gt(py::handle a, py::handle b) { return compare(a, b, Py_GT); }
bool ge(py::handle a, py::handle b) { return compare(a, b, Py_GE); }
bool eq(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }
bool ne(py::handle a, py::handle b) { return compare(a, b, Py_NE); }

py::object add(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Add(a.ptr(), b.ptr())); }
py::object sub(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Subtract(a.ptr(), b.ptr())); }
py::object mul(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Multiply(a.ptr(), b.ptr())); }
py::object truediv(py::handle a, py::handle b) { return steal_or_throw(PyNumber_TrueDivide(a.ptr(), b.ptr())); }
// Passing None as the modulus makes this plain a ** b.
py::object power(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Power(a.ptr(), b.ptr(), Py_None)); }
py::object absolute(py::handle a) { return steal_or_throw(PyNumber_Absolute(a.ptr())); }
py::object invert(py::handle a) { return steal_or_throw(PyNumber_Invert(a.ptr())); }
py::object bit_or(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Or(a.ptr(), b.ptr())); }

py::object to_float(py::handle x) { return steal_or_throw(PyNumber_Float(x.ptr())); }
py::object to_int(py::handle x) { return steal_or_throw(PyNumber_Long(x.ptr())); }

Py_ssize_t length(py::handle x) {
    Py_ssize_t n = PyObject_Length(x.ptr());
    if (n < 0) throw py::error_already_set();
    return n;
}

py::list to_list(py::handle iterable) {
    return py::reinterpret_steal<py::list>(steal_or_throw(PySequence_List(iterable.ptr())).release());
}

bool contains(py::handle container, py::handle value) {
    int r = PySequence_Contains(container.ptr(), value.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::object item(py::handle container, py::handle key) {
    return steal_or_throw(PyObject_GetItem(container.ptr(), key.ptr()));
}

void set_item(py::handle container, py::handle key, py::handle value) {
    if (PyObject_SetItem(container.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

void append(py::handle list, py::handle value) {
    if (PyList_Append(list.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

py::object slice_to(py::handle seq, py::handle stop) {
    // The same as seq[:stop]; start and step are left as None.
    py::object cut = steal_or_throw(PySlice_New(nullptr, stop.ptr(), nullptr));
    return item(seq, cut);
}

py::object get(py::handle mapping, py::handle key, py::handle dflt) {
    // Calls the mapping's own get method, so any mapping type's behaviour applies.
    return call_method(mapping, "get"_t, key, dflt);
}

py::object items(py::handle mapping) { return call_method(mapping, "items"_t); }

std::pair<py::object, py::object> unpack_pair(py::handle item) {
    // Fast path for an exact 2-tuple, whose items are borrowed directly.
    if (PyTuple_CheckExact(item.ptr()) && PyTuple_GET_SIZE(item.ptr()) == 2)
        return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 0)),
                py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 1))};
    PyObject* it = PyObject_GetIter(item.ptr());
    if (it == nullptr) {
        // The TypeError is reworded only for a type with no iteration at all, as the interpreter
        // does: unpacking 5 gives "cannot unpack non-iterable int object".
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(item.ptr())->tp_iter == nullptr &&
            !PySequence_Check(item.ptr())) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(item.ptr())->tp_name);
        }
        throw py::error_already_set();
    }
    py::object iterator = py::reinterpret_steal<py::object>(it);
    py::object values[2];
    // `got` counts the values taken so far, so an iterable holding one item reports "expected 2,
    // got 1".
    for (int got = 0; got < 2; ++got) {
        PyObject* v = PyIter_Next(it);
        if (v == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", got);
            throw py::error_already_set();
        }
        values[got] = py::reinterpret_steal<py::object>(v);
    }
    // A third value means too many; the extra item is released before raising.
    PyObject* extra = PyIter_Next(it);
    if (extra != nullptr) {
        Py_DECREF(extra);
        raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    }
    // A null from PyIter_Next with an error set is an iteration failure, not the end of the
    // iterable.
    if (PyErr_Occurred()) throw py::error_already_set();
    return {std::move(values[0]), std::move(values[1])};
}

namespace {

// The sort key: the second element of a key and value pair.
PyObject* value_of_pair(PyObject*, PyObject* pair) {
    // Reads pair[1] by item access, so any indexable pair works, not just tuples.
    PyObject* one = PyLong_FromLong(1);
    if (one == nullptr) return nullptr;
    PyObject* value = PyObject_GetItem(pair, one);
    Py_DECREF(one);
    return value;
}

// METH_O passes the single argument directly; the function is created with a null self.
PyMethodDef value_of_pair_def{"value_of_pair", value_of_pair, METH_O, nullptr};

}  // namespace

// Returns the mapping's items as a list, sorted by value in descending order through
// list.sort(key=..., reverse=True). The sort is stable, so ties keep their items() order: {"a": 1,
// "b": 3} gives [("b", 3), ("a", 1)].
py::list sorted_by_value_desc(py::handle mapping) {
    py::object key = steal_or_throw(PyCFunction_New(&value_of_pair_def, nullptr));
    py::list pairs = to_list(items(mapping));
    PyObject* argv[] = {pairs.ptr(), key.ptr(), Py_True};
    py::object kwnames = py::make_tuple("key"_t, "reverse"_t);
    steal_or_throw(PyObject_VectorcallMethod("sort"_t.ptr(), argv, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.ptr()));
    return pairs;
}

py::str concat(py::handle a, py::handle b) {
    return py::reinterpret_steal<py::str>(steal_or_throw(PyUnicode_Concat(a.ptr(), b.ptr())).release());
}

// Only an aligned buffer of native doubles ("d" exactly, so "<d" is rejected) with ndim
// dimensions, each stride a multiple of 8, can be read through a double pointer. Strides (16, 8)
// pass; a stride of 12 fails. Negative strides such as -8 pass, since -8 % 8 is 0.
bool holds_doubles(const Py_buffer& view, int ndim) {
    if (view.ndim != ndim || view.itemsize != sizeof(double) || view.format == nullptr ||
        std::strcmp(view.format, "d") != 0 || reinterpret_cast<std::uintptr_t>(view.buf) % alignof(double) != 0)
        return false;
    for (int d = 0; d < ndim; ++d)
        if (view.strides[d] % static_cast<Py_ssize_t>(sizeof(double)) != 0) return false;
    return true;
}

}  // namespace corvane
