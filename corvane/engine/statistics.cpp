// The guarded statistics helpers of EDA: skewness, kurtosis, absolute
// Spearman correlation, the clamp to [0, 1], the IQR outlier share and the
// share of strong correlations. The first four return None or 0.0 instead of
// raising; the last two leave every exception to their caller.
#include "analysis.h"

namespace corvane::engine {
namespace {

// This is the fallback passed to guarded, so every failure in the helpers below that use it
// returns None.
py::object none() { return py::none(); }

// x[np.isfinite(x)]
py::object finite_elements(Call& call, py::handle x) {
    // The boolean mask drops NaN and infinities before any statistic is computed.
    return item(x, invoke(call.global_attr("np"_t, "isfinite"_t), x));
}

py::object safe_skew(Call& call) {
    // When scipy_skew is None, the call is skipped and None is returned; any exception inside the
    // call also gives None.
    if (is_none(call.global("scipy_skew"_t))) return none();
    return guarded(
        [&]() {
            py::object finite = finite_elements(call, call.arg(1));
            return to_float(call.global("scipy_skew"_t)(finite, py::arg("nan_policy") = "omit"));
        },
        none);
}

py::object safe_kurtosis(Call& call) {
    // fisher=True asks scipy for excess kurtosis, for which a normal distribution is about 0.
    if (is_none(call.global("scipy_kurtosis"_t))) return none();
    return guarded(
        [&]() {
            py::object finite = finite_elements(call, call.arg(1));
            return to_float(
                call.global("scipy_kurtosis"_t)(finite, py::arg("fisher") = true, py::arg("nan_policy") = "omit"));
        },
        none);
}

py::object spearman_abs(Call& call) {
    // The same pattern applies: no function gives None, and any exception gives None.
    if (is_none(call.global("spearmenr"_t))) return none();
    return guarded(
        [&]() -> py::object {
            py::object result = call.global("spearmenr"_t)(call.arg(1), call.arg(2), py::arg("nan_policy") = "omit");
            // The result is unpacked as (statistic, p-value), and only the statistic is used.
            auto [r, pvalue] = unpack_pair(result);
            // r != r holds only for NaN, so an undefined correlation, as with a constant input,
            // gives None instead of NaN.
            if (ne(r, r)) return none();
            return to_float(absolute(r));
        },
        none);
}

// The body of _pct: float(x), then min(1.0, x) and max(0.0, x), so a NaN
// keeps 1.0; 0.0 for what float() refuses.
py::object clamp_to_unit(Call& call) {
    return guarded(
        [&]() -> py::object {
            double x = PyFloat_AS_DOUBLE(to_float(call.arg(1)).ptr());
            double clamped = x < 1.0 ? x : 1.0;
            return number(clamped > 0.0 ? clamped : 0.0);
        },
        []() -> py::object { return number(0.0); });
}

py::object iqr_outlier_share(Call& call) {
    py::object arr = finite_elements(call, call.arg(1));
    // Fewer than 5 finite values give an outlier share of 0.0.
    if (lt(py::getattr(arr, "size"_t), integer(5))) return number(0.0);
    py::object quartiles = invoke(call.global_attr("np"_t, "percentile"_t), arr, to_list(py::make_tuple(25, 75)));
    auto [q1, q3] = unpack_pair(quartiles);
    py::object iqr = sub(q3, q1);
    // A zero IQR gives 0.0, so no value counts as an outlier. Otherwise, for example, q1 10 and q3
    // 20 give bounds of -5 and 35.
    if (eq(iqr, integer(0))) return number(0.0);
    py::object lo = sub(q1, mul(number(1.5), iqr));
    py::object hi = add(q3, mul(number(1.5), iqr));
    // float(np.mean((arr < lo) | (arr > hi)))
    py::object mean = call.global_attr("np"_t, "mean"_t);
    py::object below = rich_compare(arr, lo, Py_LT);
    py::object above = rich_compare(arr, hi, Py_GT);
    // The mean of the boolean mask is the share of values outside the bounds.
    return to_float(invoke(mean, bit_or(below, above)));
}

py::object corr_proportion_strong(Call& call) {
    py::handle corr = call.arg(1), thr = call.arg(2);
    // No pandas, a None corr, a corr without .empty, or an empty frame each give 0.0.
    if (is_none(call.global("pd"_t)) || is_none(corr)) return number(0.0);
    py::object empty = getattr_or_absent(corr, "empty"_t);
    if (!empty || truthy(empty)) return number(0.0);
    // fill_diagonal writes in place into the array that np.abs returned, so corr itself is not
    // changed.
    py::object m = call_method(py::getattr(corr, "values"_t), "copy"_t);
    m = invoke(call.global_attr("np"_t, "abs"_t), m);
    invoke(call.global_attr("np"_t, "fill_diagonal"_t), m, number(0.0));
    // This counts the off-diagonal cells at or above thr; a symmetric matrix counts each pair
    // twice, and so does the total.
    py::object strong = call_method(rich_compare(m, thr, Py_GE), "sum"_t);
    // m.size - len(corr), then float(strong) / float(total): the left
    // operand of each before the right one
    py::object size = py::getattr(m, "size"_t);
    // total is the number of off-diagonal cells; for example, a 4x4 matrix gives 16 - 4 = 12,
    // while a single column gives 0 and so returns 0.0.
    py::object total = sub(size, integer(length(corr)));
    if (!gt(total, integer(0))) return number(0.0);
    py::object strong_cells = to_float(strong);
    return truediv(strong_cells, to_float(total));
}

// Each declaration gives the Python name and parameters under which add_statistics_methods
// attaches the function to the class.
const FunctionDecl safe_skew_decl{"_safe_skew", {{"self"}, {"x"}}, safe_skew, nullptr, true};
const FunctionDecl safe_kurtosis_decl{"_safe_kurtosis", {{"self"}, {"x"}}, safe_kurtosis, nullptr, true};
const FunctionDecl spearman_abs_decl{"_spearman_abs", {{"self"}, {"x"}, {"y"}}, spearman_abs, nullptr, true};
const FunctionDecl pct_decl{"_pct", {{"self"}, {"x"}}, clamp_to_unit, nullptr, true};
const FunctionDecl iqr_outlier_share_decl{"_iqr_outlier_share", {{"self"}, {"arr"}}, iqr_outlier_share, nullptr, true};
const FunctionDecl corr_proportion_strong_decl{
    "_corr_proportion_strong", {{"self"}, {"corr"}, {"thr"}}, corr_proportion_strong, nullptr, true};

}  // namespace

void add_statistics_methods(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    py::object array = t("NDArray"), number_type = t("float");
    py::object optional_number = t.optional(number_type);
    add_method(ns, safe_skew_decl, cls, ordered_dict({{"x", array}, {"return", optional_number}}));
    add_method(ns, safe_kurtosis_decl, cls, ordered_dict({{"x", array}, {"return", optional_number}}));
    add_method(ns, spearman_abs_decl, cls, ordered_dict({{"x", array}, {"y", array}, {"return", optional_number}}));
    add_method(ns, pct_decl, cls, ordered_dict({{"x", number_type}, {"return", number_type}}));
    add_method(ns, iqr_outlier_share_decl, cls, ordered_dict({{"arr", array}, {"return", number_type}}));
    add_method(ns, corr_proportion_strong_decl, cls,
               ordered_dict({{"corr", t("DataFrame")}, {"thr", number_type}, {"return", number_type}}));
}

}  // namespace corvane::engine
