// The dataset profile: column classes (with EDA._is_numeric and
// EDA._is_categorical), schema numbers, missingness, constant columns and the
// duplicate-column search.
#include "analysis.h"

#include "../kernels/column_hashes.h"

#include <optional>
#include <string_view>

namespace corvane::engine {
namespace {

// ---- column classes ---------------------------------------------------------

// getattr(s, "dtype", None)
py::object dtype_of(py::handle s) {
    py::object dtype = getattr_or_absent(s, "dtype"_t);
    return dtype ? dtype : py::none();
}

// pd.api.types.<name>(dtype)
py::object type_test(Call& call, py::handle name, py::handle dtype) {
    return invoke(py::getattr(pandas_types(call.global("pd"_t)), name), dtype);
}

py::object is_numeric(Call& call) {
    if (is_none(call.global("pd"_t))) return py::bool_(false);
    return guarded([&]() { return type_test(call, "is_numeric_dtype"_t, dtype_of(call.arg(1))); },
                   []() -> py::object { return py::bool_(false); });
}

py::object is_categorical(Call& call) {
    if (is_none(call.global("pd"_t))) return py::bool_(false);
    py::object dtype = dtype_of(call.arg(1));  // outside the guard: its errors reach the caller
    return guarded(
        [&]() {
            py::object result = type_test(call, "is_categorical_dtype"_t, dtype);
            if (truthy(result)) return result;
            result = type_test(call, "is_object_dtype"_t, dtype);
            if (truthy(result)) return result;
            return type_test(call, "is_string_dtype"_t, dtype);
        },
        []() -> py::object { return py::bool_(false); });
}

const FunctionSpec is_categorical_spec{"_is_categorical", {{"self"}, {"s"}}, is_categorical, nullptr, true};
const FunctionSpec is_numeric_spec{"_is_numeric", {{"self"}, {"s"}}, is_numeric, nullptr, true};

// The labels whose column, taken afresh with item access, passes `test`.
template <class Test>
py::list columns_where(const Analysis& a, Test test) {
    py::list out;
    for (py::handle label : a.columns())
        if (truthy(test(a.column(label)))) append(out, label);
    return out;
}

void classify_columns(Analysis& a) {
    // The two methods are looked up for every column: a subclass may replace them.
    a.num_cols = columns_where(a, [&](py::handle s) { return call_method(a.self, "_is_numeric"_t, s); });
    a.cat_cols = columns_where(a, [&](py::handle s) { return call_method(a.self, "_is_categorical"_t, s); });
    if (!is_none(a.pd())) {
        a.bool_cols = columns_where(a, [&](py::handle s) { return invoke(a.pandas_type_test("is_bool_dtype"_t), s); });
        a.dt_cols = columns_where(
            a, [&](py::handle s) { return invoke(a.pandas_type_test("is_datetime64_any_dtype"_t), s); });
    }
    for (py::handle label : a.columns())
        if (!contains(a.target_cols, label)) append(a.feat_cols, label);
}

// ---- schema numbers and missingness -----------------------------------------

void measure_missingness(Analysis& a) {
    if (a.n_rows <= 0) {
        a.p_over_n = number(0.0);
        a.miss_by_col = py::dict();
        a.miss_total = number(0.0);
        a.rows_with_any_na = number(0.0);
        return;
    }
    a.p_over_n = truediv(integer(length(a.feat_cols)), a.bi_max(integer(1), integer(a.n_rows)));
    py::object by_col = call_method(call_method(a.df, "isna"_t), "mean"_t);
    a.miss_by_col = call_method(by_col.attr("sort_values")(py::arg("ascending") = false), "to_dict"_t);
    py::object cells = py::getattr(call_method(a.df, "isna"_t), "values"_t);
    a.miss_total = to_float(invoke(py::getattr(a.np(), "mean"_t), cells));
    py::object rows = call_method(a.df, "isna"_t).attr("any")(py::arg("axis") = 1);
    a.rows_with_any_na = to_float(call_method(rows, "mean"_t));
}

// ---- constant columns -------------------------------------------------------

void find_constant_columns(Analysis& a) {
    py::object one = integer(1);
    for (py::handle label : a.columns()) {
        py::object distinct = a.column(label).attr("nunique")(py::arg("dropna") = true);
        if (le(distinct, one)) append(a.constant_cols, label);
    }
}

// ---- duplicate columns ------------------------------------------------------

// The first column seen with each sequence of row hashes. The hashes of a
// column come as 64-bit values (from pandas as a uint64 array); their key is
// the SHA-256 digest of their bytes, so no column's hashes are held for the
// whole search (equal digests of equal-length sequences stand for equal
// sequences, as the row hashes themselves stand for the values). Hashes in
// any other form are keyed by the tuple of their elements.
class SeenColumns {
public:
    explicit SeenColumns(py::object sha256) : sha256_(std::move(sha256)) {}

    // The label stored under `key`, or nothing after storing `label` there.
    std::optional<py::object> find_or_store(py::handle key, py::handle label) {
        PyObject* earlier = PyDict_GetItemWithError(first_.ptr(), key.ptr());
        if (earlier != nullptr) return py::reinterpret_borrow<py::object>(earlier);
        if (PyErr_Occurred()) throw py::error_already_set();
        set_item(first_, key, label);
        return std::nullopt;
    }

    // The key of the hashes pandas made.
    py::object key_of(py::handle hashes) {
        if (is_uint64_vector(hashes)) return digest_key(length(hashes), hashes);
        return steal_or_throw(PySequence_Tuple(hashes.ptr()));
    }

    // The key of hashes made here, the same as for the same values from pandas.
    py::object key_of(const std::vector<std::uint64_t>& hashes) {
        py::bytes raw(reinterpret_cast<const char*>(hashes.data()), hashes.size() * sizeof(std::uint64_t));
        return digest_key(static_cast<Py_ssize_t>(hashes.size()), raw);
    }

private:
    py::object digest_key(Py_ssize_t count, py::handle bytes_like) {
        return py::make_tuple(integer(count), call_method(invoke(sha256_, bytes_like), "digest"_t));
    }

    // A C-contiguous one-dimensional array of unsigned 64-bit integers.
    static bool is_uint64_vector(py::handle array) {
        BufferView view(array, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS);
        if (!view) return false;
        std::string_view format = view->format ? view->format : "B";
        if (!format.empty() && (format[0] == '<' || format[0] == '=' || format[0] == '@')) format.remove_prefix(1);
        return view->ndim == 1 && view->itemsize == 8 && (format == "Q" || format == "L");
    }

    py::object sha256_;
    py::dict first_;
};

void find_duplicate_columns(Analysis& a) {
    // What the search finds before an ordinary exception stays.
    guarded(
        [&]() {
            if (a.n_cols > 200 || a.n_rows <= 0) return;
            SeenColumns seen(py::getattr(py::module_::import("hashlib"), "sha256"_t));
            for (py::handle label : a.columns()) {
                py::object column = a.column(label);
                py::object key;
                // A float column with missing cells, the slow case of pandas'
                // hashing, natively where that is provably pandas' result.
                if (auto hashes = native_filled_float_hashes(column, a.call.globals())) {
                    key = seen.key_of(*hashes);
                } else {
                    py::object filled = call_method(column, "fillna"_t, "__NAN__"_t);
                    py::object hash_pandas_object =
                        py::getattr(py::getattr(a.pd(), "util"_t), "hash_pandas_object"_t);
                    py::object hashed = hash_pandas_object(filled, py::arg("index") = false);
                    key = seen.key_of(call_method(hashed, "to_numpy"_t));
                }
                if (auto earlier = seen.find_or_store(key, label))
                    append(a.duplicate_cols, py::make_tuple(label, *earlier));
            }
        },
        []() {});
}

}  // namespace

void run_profile(Analysis& a) {
    classify_columns(a);
    measure_missingness(a);
    find_constant_columns(a);
    find_duplicate_columns(a);
}

void add_column_class_methods(py::dict ns, const ClassContext& cls) {
    py::object series = annotation(cls, "Series"), boolean = annotation(cls, "bool");
    add_method(ns, is_categorical_spec, cls, ordered_dict({{"s", series}, {"return", boolean}}));
    add_method(ns, is_numeric_spec, cls, ordered_dict({{"s", series}, {"return", boolean}}));
}

}  // namespace corvane::engine
