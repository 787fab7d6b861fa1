// The dataset profile: column classes (with EDA._is_numeric and
// EDA._is_categorical), schema numbers, missingness, constant columns and the
// duplicate-column search.
#include "analysis.h"

#include "../native/duplicate_search.h"

namespace corvane::engine {
namespace {

// ---- column classes ---------------------------------------------------------

// getattr(s, "dtype", None)
py::object dtype_of(py::handle s) {
    py::object dtype = getattr_or_absent(s, "dtype"_t);
    return dtype ? dtype : py::none();
}

py::object is_numeric(Call& call) {
    if (is_none(call.global("pd"_t))) return py::bool_(false);
    return guarded(
        [&]() {
            py::object test = pandas_type_test(call, "is_numeric_dtype"_t);
            return invoke(test, dtype_of(call.arg(1)));
        },
        []() -> py::object { return py::bool_(false); });
}

py::object is_categorical(Call& call) {
    if (is_none(call.global("pd"_t))) return py::bool_(false);
    py::object dtype = dtype_of(call.arg(1));  // outside the guard: its errors reach the caller
    return guarded(
        [&]() {
            py::object result = invoke(pandas_type_test(call, "is_categorical_dtype"_t), dtype);
            if (truthy(result)) return result;
            result = invoke(pandas_type_test(call, "is_object_dtype"_t), dtype);
            if (truthy(result)) return result;
            return invoke(pandas_type_test(call, "is_string_dtype"_t), dtype);
        },
        []() -> py::object { return py::bool_(false); });
}

const FunctionDecl is_categorical_decl{"_is_categorical", {{"self"}, {"s"}}, is_categorical, nullptr, true};
const FunctionDecl is_numeric_decl{"_is_numeric", {{"self"}, {"s"}}, is_numeric, nullptr, true};

// [c for c in df.columns if test(df[c])], with `lookup_test()` giving the
// test: for each column the test is looked up first and the column taken
// afterwards, as the interpreter evaluates a callee before its argument.
template <class LookupTest>
py::list columns_where(const Analysis& a, LookupTest lookup_test) {
    py::list out;
    for (py::handle label : a.columns()) {
        py::object test = lookup_test();
        if (truthy(invoke(test, a.column(label)))) append(out, label);
    }
    return out;
}

void classify_columns(Analysis& a) {
    // The two methods are looked up for every column: a subclass may replace them.
    a.num_cols = columns_where(a, [&]() { return a.method("_is_numeric"_t); });
    a.cat_cols = columns_where(a, [&]() { return a.method("_is_categorical"_t); });
    if (!is_none(a.pd())) a.bool_cols = columns_where(a, [&]() { return a.pandas_type_test("is_bool_dtype"_t); });
    if (!is_none(a.pd()))
        a.dt_cols = columns_where(a, [&]() { return a.pandas_type_test("is_datetime64_any_dtype"_t); });
    for (py::handle label : a.columns())
        if (!contains(a.target_cols, label)) append(a.feat_cols, label);
}

// ---- schema numbers and missingness -----------------------------------------

// Each value tests `n_rows > 0` by itself.
void measure_missingness(Analysis& a) {
    auto has_rows = [&]() { return gt(a.n_rows, integer(0)); };
    if (has_rows()) {
        py::object features = integer(length(a.feat_cols));
        py::object max = a.bi("max"_t);
        a.p_over_n = truediv(features, invoke(max, integer(1), a.n_rows));
    } else {
        a.p_over_n = number(0.0);
    }
    if (has_rows()) {
        py::object by_col = call_method(call_method(a.df, "isna"_t), "mean"_t);
        a.miss_by_col = call_method(by_col.attr("sort_values")(py::arg("ascending") = false), "to_dict"_t);
    } else {
        a.miss_by_col = py::dict();
    }
    if (has_rows()) {
        py::object mean = a.np_attr("mean"_t);
        a.miss_total = to_float(invoke(mean, py::getattr(call_method(a.df, "isna"_t), "values"_t)));
    } else {
        a.miss_total = number(0.0);
    }
    if (has_rows()) {
        py::object rows = call_method(a.df, "isna"_t).attr("any")(py::arg("axis") = 1);
        a.rows_with_any_na = to_float(call_method(rows, "mean"_t));
    } else {
        a.rows_with_any_na = number(0.0);
    }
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

// key = tuple(pd.util.hash_pandas_object(df[c].fillna("__NAN__"), index=False).to_numpy()),
// looked up in and added to `seen`. A float column with missing cells is
// hashed natively where that is provably pandas' result.
void hash_column(Analysis& a, py::handle label, SeenHashes& seen) {
    py::object column = a.column(label);
    FilledColumn filled(column, py::getattr(column, "fillna"_t), a.call.globals());
    py::object hash_pandas_object = py::getattr(a.pd_attr("util"_t), "hash_pandas_object"_t);
    if (seen.add_native(label, filled, hash_pandas_object)) return;
    py::object hashed = hash_pandas_object(filled.made(), py::arg("index") = false);
    seen.add(label, call_method(hashed, "to_numpy"_t));
}

void find_duplicate_columns(Analysis& a) {
    // What the search finds before an ordinary exception stays.
    guarded(
        [&]() {
            if (!(le(a.n_cols, integer(200)) && gt(a.n_rows, integer(0)))) return;
            SeenHashes seen(a.duplicate_cols);
            for (py::handle label : a.columns()) hash_column(a, label, seen);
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
    Annotations t(cls.globals);
    py::object series = t("Series"), boolean = t("bool");
    add_method(ns, is_categorical_decl, cls, ordered_dict({{"s", series}, {"return", boolean}}));
    add_method(ns, is_numeric_decl, cls, ordered_dict({{"s", series}, {"return", boolean}}));
}

}  // namespace corvane::engine
