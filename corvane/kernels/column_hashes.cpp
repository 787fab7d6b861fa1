#include "column_hashes.h"

#include "pandas_proof.h"
#include "siphash.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace corvane {
namespace {

// pandas' default key of its row hashes.
constexpr std::uint8_t hash_key[17] = "0123456789123456";

// Whether `entry` (what pd.util.hash_pandas_object gave) and what pandas'
// hashing of an object array reaches by name are pandas' own.
bool hashing_is_pandas(py::handle entry) {
    using namespace pandas_proof;
    py::object pandas = loaded_module("pandas"), hashing = loaded_module("pandas.core.util.hashing");
    if (!pandas || !hashing || !is_pandas_release()) return false;
    const char* file = "pandas/core/util/hashing.py";
    auto from_hashing = [&](const char* name) { return getattr_or_absent(hashing, py::str(name)); };
    py::object categorical = getattr_or_absent(pandas, "Categorical"_t);
    return entry.is(from_hashing("hash_pandas_object")) &&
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

}  // namespace

py::object filled_float_candidate(py::handle column, py::handle fillna) {
    using namespace pandas_proof;
    py::object series = module_global("pandas.core.series", "Series");
    if (!series || Py_TYPE(column.ptr()) != reinterpret_cast<PyTypeObject*>(series.ptr()) ||
        !PyMethod_Check(fillna.ptr()) || PyMethod_GET_SELF(fillna.ptr()) != column.ptr() ||
        !is_pandas_function(PyMethod_GET_FUNCTION(fillna.ptr()), "pandas.core.generic", "NDFrame.fillna",
                            "pandas/core/generic.py"))
        return {};
    py::object dtype = getattr_or_absent(column, "dtype"_t);
    if (!dtype || !is_text(py::str(dtype), "float64") || !truthy(getattr_or_absent(dtype, "isnative"_t))) return {};
    py::object values = getattr_or_absent(column, "_values"_t);
    py::object ndarray = module_global("numpy", "ndarray");
    if (!values || !ndarray || Py_TYPE(values.ptr()) != reinterpret_cast<PyTypeObject*>(ndarray.ptr())) return {};
    BufferView view(values, PyBUF_RECORDS_RO);
    if (!view || !holds_doubles(*view, 1)) return {};
    // Without a missing cell the column stays float and pandas hashes the
    // numbers themselves, quickly: that case is left to it.
    const Py_ssize_t n = view->shape[0], step = view->strides[0] / static_cast<Py_ssize_t>(sizeof(double));
    const auto* first = static_cast<const double*>(view->buf);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (std::isnan(first[i * step])) return values;
    return {};
}

std::optional<std::vector<std::uint64_t>> filled_float_hashes(py::handle values, py::handle hash_pandas_object) {
    if (!hashing_is_pandas(hash_pandas_object)) return std::nullopt;
    BufferView view(values, PyBUF_RECORDS_RO);
    if (!view || !holds_doubles(*view, 1)) return std::nullopt;
    const Py_ssize_t n = view->shape[0], step = view->strides[0] / static_cast<Py_ssize_t>(sizeof(double));
    const auto* first = static_cast<const double*>(view->buf);
    auto at = [&](Py_ssize_t i) { return first[i * step]; };

    // pandas factorizes the filled objects (floats equal under ==, so 0.0 and
    // -0.0 are one level, represented by the first seen) and hashes each
    // level's text; a missing cell is the level "__NAN__".
    const std::uint64_t missing_hash = text_hash("__NAN__");
    std::unordered_map<std::uint64_t, std::uint64_t> level_hash;
    std::vector<std::uint64_t> hashes(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double v = at(i);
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
