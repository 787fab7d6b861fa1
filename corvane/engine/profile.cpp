// The dataset profile: column classes (with EDA._is_numeric and
// EDA._is_categorical), schema numbers, missingness, constant columns and the
// duplicate-column search.
#include "analysis.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    py::object types = py::getattr(py::getattr(call.global("pd"_t), "api"_t), "types"_t);
    return invoke(py::getattr(types, name), dtype);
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

const FunctionSpec is_categorical_spec{"_is_categorical", {{"self"}, {"s"}}, is_categorical};
const FunctionSpec is_numeric_spec{"_is_numeric", {{"self"}, {"s"}}, is_numeric};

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
    // One missing-value mask serves the three shares.
    py::object isna = call_method(a.df, "isna"_t);
    py::object by_col = call_method(isna, "mean"_t);
    a.miss_by_col = call_method(by_col.attr("sort_values")(py::arg("ascending") = false), "to_dict"_t);
    a.miss_total = to_float(invoke(py::getattr(a.np(), "mean"_t), py::getattr(isna, "values"_t)));
    a.rows_with_any_na = to_float(call_method(isna.attr("any")(py::arg("axis") = 1), "mean"_t));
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

// The row hashes of one column: read as 64-bit values when they come as a
// one-dimensional uint64 array (as pandas gives them), else as the tuple of
// their elements.
class RowHashes {
public:
    explicit RowHashes(py::object array) : array_(std::move(array)) {
        if (PyObject_GetBuffer(array_.ptr(), &view_, PyBUF_FORMAT | PyBUF_STRIDES) != 0) {
            PyErr_Clear();
        } else {
            std::string_view format = view_.format ? view_.format : "B";
            if (!format.empty() && (format[0] == '<' || format[0] == '=' || format[0] == '@')) format.remove_prefix(1);
            if (view_.ndim == 1 && view_.itemsize == 8 && (format == "Q" || format == "L")) {
                native_ = true;
                return;
            }
            PyBuffer_Release(&view_);
        }
        tuple_ = steal_or_throw(PySequence_Tuple(array_.ptr()));
    }
    ~RowHashes() {
        if (native_) PyBuffer_Release(&view_);
    }
    RowHashes(const RowHashes&) = delete;
    RowHashes& operator=(const RowHashes&) = delete;

    bool native() const { return native_; }
    py::handle tuple() const { return tuple_; }
    Py_ssize_t size() const { return view_.shape[0]; }
    uint64_t at(Py_ssize_t i) const {
        uint64_t v;
        std::memcpy(&v, static_cast<const char*>(view_.buf) + i * view_.strides[0], sizeof v);
        return v;
    }

    // A digest of the whole sequence: equal sequences have equal digests.
    uint64_t digest() const {
        uint64_t h = 0xcbf29ce484222325ull ^ static_cast<uint64_t>(size());
        for (Py_ssize_t i = 0; i < size(); ++i) {
            h ^= at(i) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            h *= 0x100000001b3ull;
        }
        return h;
    }

    bool operator==(const RowHashes& other) const {
        if (size() != other.size()) return false;
        for (Py_ssize_t i = 0; i < size(); ++i)
            if (at(i) != other.at(i)) return false;
        return true;
    }

private:
    py::object array_;
    Py_buffer view_{};
    bool native_ = false;
    py::object tuple_;
};

// The first column seen with each sequence of row hashes. Only a digest is
// kept per column; a column whose digest matches is confirmed against the
// earlier column's hashes, made again, so that no column's hashes are held
// for the whole search.
class SeenColumns {
public:
    template <class HashesOf>
    std::optional<py::object> find_or_store(const RowHashes& hashes, py::handle label, HashesOf hashes_of) {
        if (!hashes.native()) {
            PyObject* earlier = PyDict_GetItemWithError(by_tuple_.ptr(), hashes.tuple().ptr());
            if (earlier != nullptr) return py::reinterpret_borrow<py::object>(earlier);
            if (PyErr_Occurred()) throw py::error_already_set();
            set_item(by_tuple_, hashes.tuple(), label);
            return std::nullopt;
        }
        auto& firsts = by_digest_[hashes.digest()];
        for (const py::object& earlier : firsts)
            if (*hashes_of(earlier) == hashes) return earlier;
        firsts.push_back(py::reinterpret_borrow<py::object>(label));
        return std::nullopt;
    }

private:
    std::unordered_map<uint64_t, std::vector<py::object>> by_digest_;
    py::dict by_tuple_;
};

void find_duplicate_columns(Analysis& a) {
    // What the search finds before an ordinary exception stays.
    guarded(
        [&]() {
            if (a.n_cols > 200 || a.n_rows <= 0) return;
            py::object hash_pandas_object = py::getattr(py::getattr(a.pd(), "util"_t), "hash_pandas_object"_t);
            auto hashes_of = [&](py::handle label) {
                py::object filled = call_method(a.column(label), "fillna"_t, "__NAN__"_t);
                py::object hashed = hash_pandas_object(filled, py::arg("index") = false);
                return std::make_unique<RowHashes>(call_method(hashed, "to_numpy"_t));
            };
            SeenColumns seen;
            for (py::handle label : a.columns()) {
                auto hashes = hashes_of(label);
                if (auto earlier = seen.find_or_store(*hashes, label, hashes_of))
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
