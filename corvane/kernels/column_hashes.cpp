#include "column_hashes.h"

#include "siphash.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace corvane {
namespace {

// The pandas release whose hashing this follows step for step.
constexpr const char* pandas_version = "2.2.3";
// pandas' default key of its row hashes.
constexpr std::uint8_t hash_key[17] = "0123456789123456";

bool is_text(py::handle x, std::string_view text) {
    if (!x || !PyUnicode_Check(x.ptr())) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(x.ptr(), &size);
    if (utf8 == nullptr) throw py::error_already_set();
    return std::string_view(utf8, static_cast<size_t>(size)) == text;
}

// A module that is already loaded, from sys.modules (no import); empty if not.
py::object loaded_module(const char* name) {
    PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), name);
    if (module == nullptr || !PyModule_Check(module)) return {};
    return py::reinterpret_borrow<py::object>(module);
}

// Whether `fn` is the plain Python function `qualname` of pandas' module
// `module`, defined in its file `file` (a path ending).
bool is_pandas_function(py::handle fn, std::string_view module, std::string_view qualname, std::string_view file) {
    if (!fn || !PyFunction_Check(fn.ptr())) return false;
    auto* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(fn.ptr()));
    const char* filename = PyUnicode_Check(code->co_filename) ? PyUnicode_AsUTF8(code->co_filename) : nullptr;
    if (filename == nullptr) throw py::error_already_set();
    return is_text(PyFunction_GET_MODULE(fn.ptr()), module) &&
           is_text(reinterpret_cast<PyFunctionObject*>(fn.ptr())->func_qualname, qualname) &&
           std::string_view(filename).ends_with(file);
}

// Whether `fn` is pandas' compiled function `qualname` of module `module`.
bool is_compiled_function(py::handle fn, std::string_view module, std::string_view qualname) {
    if (!fn || !std::string_view(Py_TYPE(fn.ptr())->tp_name).ends_with(".cython_function_or_method")) return false;
    return is_text(getattr_or_absent(fn, "__module__"_t), module) &&
           is_text(getattr_or_absent(fn, "__qualname__"_t), qualname);
}

// Whether pd.util.hash_pandas_object, and what pandas' hashing of an object
// array reaches by name, are pandas' own.
bool hashing_is_pandas(py::handle pd) {
    py::object pandas = loaded_module("pandas"), hashing = loaded_module("pandas.core.util.hashing");
    if (!pandas || !hashing || !is_text(getattr_or_absent(pandas, "__version__"_t), pandas_version)) return false;
    py::object util = getattr_or_absent(pd, "util"_t);
    py::object entry = util ? getattr_or_absent(util, "hash_pandas_object"_t) : py::object();
    const char* file = "pandas/core/util/hashing.py";
    auto from_hashing = [&](const char* name) { return getattr_or_absent(hashing, py::str(name)); };
    py::object categorical = getattr_or_absent(pandas, "Categorical"_t);
    return entry && entry.is(from_hashing("hash_pandas_object")) &&
           is_pandas_function(entry, "pandas.core.util.hashing", "hash_pandas_object", file) &&
           is_pandas_function(from_hashing("hash_array"), "pandas.core.util.hashing", "hash_array", file) &&
           is_pandas_function(from_hashing("_hash_ndarray"), "pandas.core.util.hashing", "_hash_ndarray", file) &&
           is_compiled_function(from_hashing("hash_object_array"), "pandas._libs.hashing", "hash_object_array") &&
           is_text(from_hashing("_default_hash_key"), reinterpret_cast<const char*>(hash_key)) &&
           is_pandas_function(getattr_or_absent(pandas, "factorize"_t), "pandas.core.algorithms", "factorize",
                              "pandas/core/algorithms.py") &&
           categorical &&
           is_pandas_function(getattr_or_absent(categorical, "_hash_pandas_object"_t),
                              "pandas.core.arrays.categorical", "Categorical._hash_pandas_object",
                              "pandas/core/arrays/categorical.py");
}

// Whether `column` is exactly a pandas Series whose fillna is pandas' own.
bool is_pandas_series(py::handle column, py::handle pd) {
    py::object series = getattr_or_absent(pd, "Series"_t);
    if (!series || Py_TYPE(column.ptr()) != reinterpret_cast<PyTypeObject*>(series.ptr())) return false;
    py::object bound = getattr_or_absent(column, "fillna"_t);
    if (!bound || !PyMethod_Check(bound.ptr()) || PyMethod_GET_SELF(bound.ptr()) != column.ptr()) return false;
    return is_pandas_function(PyMethod_GET_FUNCTION(bound.ptr()), "pandas.core.generic", "NDFrame.fillna",
                              "pandas/core/generic.py");
}

// The text pandas hashes for a float: str() of it, through numpy's
// conversion of an object array to text.
std::string float_text(double v) {
    char* text = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (text == nullptr) throw py::error_already_set();
    std::string out(text);
    PyMem_Free(text);
    return out;
}

std::uint64_t text_hash(std::string_view text) {
    return kernels::redistribute(
        kernels::siphash24(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), hash_key));
}

// A buffer view of an object, released with it.
class BufferView {
public:
    explicit BufferView(py::handle obj) {
        if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_RECORDS_RO) < 0) {
            PyErr_Clear();
            valid_ = false;
        }
    }
    ~BufferView() {
        if (valid_) PyBuffer_Release(&view_);
    }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    // One dimension of native doubles, aligned, each step whole doubles.
    bool doubles() const {
        return valid_ && view_.ndim == 1 && view_.itemsize == sizeof(double) && view_.format != nullptr &&
               std::strcmp(view_.format, "d") == 0 && view_.strides[0] % static_cast<Py_ssize_t>(sizeof(double)) == 0 &&
               reinterpret_cast<std::uintptr_t>(view_.buf) % alignof(double) == 0;
    }
    Py_ssize_t size() const { return view_.shape[0]; }
    double at(Py_ssize_t i) const {
        return *reinterpret_cast<const double*>(static_cast<const char*>(view_.buf) + i * view_.strides[0]);
    }

private:
    Py_buffer view_{};
    bool valid_ = true;
};

}  // namespace

std::optional<std::vector<std::uint64_t>> native_filled_float_hashes(py::handle column, py::handle globals) {
    py::object pd = lookup(globals, "pd");
    if (!is_pandas_series(column, pd) || !hashing_is_pandas(pd)) return std::nullopt;
    py::object dtype = getattr_or_absent(column, "dtype"_t);
    if (!dtype || !is_text(py::str(dtype), "float64") || !truthy(getattr_or_absent(dtype, "isnative"_t)))
        return std::nullopt;
    py::object values = getattr_or_absent(column, "_values"_t);
    py::object ndarray = getattr_or_absent(lookup(globals, "np"), "ndarray"_t);
    if (!values || !ndarray || Py_TYPE(values.ptr()) != reinterpret_cast<PyTypeObject*>(ndarray.ptr()))
        return std::nullopt;
    BufferView view(values);
    if (!view.doubles()) return std::nullopt;

    // Without a missing cell the column stays float and pandas hashes the
    // numbers themselves, quickly: that case is left to it.
    bool any_missing = false;
    for (Py_ssize_t i = 0; i < view.size() && !any_missing; ++i) any_missing = std::isnan(view.at(i));
    if (!any_missing) return std::nullopt;

    // pandas factorizes the filled objects (floats equal under ==, so 0.0 and
    // -0.0 are one level, represented by the first seen) and hashes each
    // level's text; a missing cell is the level "__NAN__".
    const std::uint64_t missing_hash = text_hash("__NAN__");
    std::unordered_map<std::uint64_t, std::uint64_t> level_hash;
    std::vector<std::uint64_t> hashes(static_cast<size_t>(view.size()));
    for (Py_ssize_t i = 0; i < view.size(); ++i) {
        const double v = view.at(i);
        if (std::isnan(v)) {
            hashes[static_cast<size_t>(i)] = missing_hash;
            continue;
        }
        std::uint64_t bits = 0;
        if (v != 0) std::memcpy(&bits, &v, sizeof bits);
        auto [level, added] = level_hash.try_emplace(bits, 0);
        if (added) level->second = text_hash(float_text(v));
        hashes[static_cast<size_t>(i)] = level->second;
    }
    return hashes;
}

}  // namespace corvane
