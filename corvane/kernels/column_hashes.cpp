/*
 * Checks, before the duplicate search hashes a column natively, that the pandas functions it
 * relies on are pandas' own and that the column is a plain float64 Series. Only then does it hand
 * the column's doubles to the kernel that makes its fill keys. is_pandas_hashing checks the entry
 * point, its defaults and each helper its object hashing reaches by name. filled_float_candidate
 * checks the column and its bound fillna, then reads the values buffer in place.
 */
#include "column_hashes.h"

#include "pandas_proof.h"
#include "siphash.h"


namespace corvane {

// pandas' own defaults: index True, encoding "utf8", the default key, categorize True.
bool is_pandas_hashing(py::handle entry) {
    using namespace pandas_proof;
    const char* module = "pandas.core.util.hashing";
    const char* file = "pandas/core/util/hashing.py";
    py::object pandas = loaded_module("pandas");
    // The entry must be the very object the hashing module holds under that name, not merely a
    // function that looks like it.
    if (!pandas || !is_pandas_release() || !entry.is(module_global(module, "hash_pandas_object")) ||
        !is_pandas_function(entry, module, "hash_pandas_object", file))
        return false;
    // Positional defaults in order: index, encoding, hash_key, categorize; any keyword-only
    // defaults reject the function.
    PyObject* defaults = PyFunction_GET_DEFAULTS(entry.ptr());
    if (defaults == nullptr || !PyTuple_CheckExact(defaults) || PyTuple_GET_SIZE(defaults) != 4 ||
        PyTuple_GET_ITEM(defaults, 0) != Py_True || !is_text(PyTuple_GET_ITEM(defaults, 1), "utf8") ||
        !is_text(PyTuple_GET_ITEM(defaults, 2), kernels::pandas_hash_key) || PyTuple_GET_ITEM(defaults, 3) != Py_True ||
        PyFunction_GET_KW_DEFAULTS(entry.ptr()) != nullptr)
        return false;
    py::object categorical = getattr_or_absent(pandas, "Categorical"_t);
    // Each helper reached by name must be pandas' own too, since a replaced one would change the
    // hashes.
    return is_pandas_function(module_global(module, "hash_array"), module, "hash_array", file) &&
           is_pandas_function(module_global(module, "_hash_ndarray"), module, "_hash_ndarray", file) &&
           is_compiled_function(module_global(module, "hash_object_array"), "pandas._libs.hashing",
                                "hash_object_array") &&
           is_pandas_function(getattr_or_absent(pandas, "factorize"_t), "pandas.core.algorithms", "factorize",
                              "pandas/core/algorithms.py") &&
           categorical &&
           is_pandas_function(getattr_or_absent(categorical, "_hash_pandas_object"_t),
                              "pandas.core.arrays.categorical", "Categorical._hash_pandas_object",
                              "pandas/core/arrays/categorical.py");
}

std::optional<kernels::FilledFloatKeys> filled_float_candidate(py::handle column, py::handle fillna) {
    using namespace pandas_proof;
    py::object series = module_global("pandas.core.series", "Series");
    // The type must match exactly, not as a subclass, and fillna must be NDFrame.fillna bound to
    // this very column.
    if (!series || Py_TYPE(column.ptr()) != reinterpret_cast<PyTypeObject*>(series.ptr()) ||
        !PyMethod_Check(fillna.ptr()) || PyMethod_GET_SELF(fillna.ptr()) != column.ptr() ||
        !is_pandas_function(PyMethod_GET_FUNCTION(fillna.ptr()), "pandas.core.generic", "NDFrame.fillna",
                            "pandas/core/generic.py"))
        return std::nullopt;
    py::object dtype = getattr_or_absent(column, "dtype"_t);
    // A non-native byte order would make the buffer's bytes differ from plain doubles.
    if (!dtype || !is_text(py::str(dtype), "float64") || !truthy(getattr_or_absent(dtype, "isnative"_t)))
        return std::nullopt;
    py::object values = getattr_or_absent(column, "_values"_t);
    py::object ndarray = module_global("numpy", "ndarray");
    if (!values || !ndarray || Py_TYPE(values.ptr()) != reinterpret_cast<PyTypeObject*>(ndarray.ptr()))
        return std::nullopt;
    BufferView view(values, PyBUF_RECORDS_RO);
    if (!view || !holds_doubles(*view, 1)) return std::nullopt;
    // The stride is passed in doubles, not bytes: a 16-byte stride becomes 2, so every second
    // double is read.
    return kernels::filled_float_keys(static_cast<const double*>(view->buf), static_cast<std::size_t>(view->shape[0]),
                                      view->strides[0] / static_cast<Py_ssize_t>(sizeof(double)));
}

}  // namespace corvane
