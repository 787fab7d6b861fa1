// The distribution and correlation profile: rare-level shares of the
// categorical columns, summaries of the numeric columns with their outlier
// shares and value ranges, and the correlation matrix with its share of
// strongly correlated pairs.
#include "analysis.h"

#include "../native/frame_corr.h"

namespace corvane::engine {

void run_rare_levels(Analysis& a) {
    // The option is the end of a slice, unchanged (0, negatives, None).
    py::object measured = slice_to(a.cat_cols, a.opt.max_cat_features);
    for (py::handle label : measured) {
        // A column that raises gets no entry; the loop goes on.
        guarded(
            [&]() {
                py::object vc = a.column(label).attr("value_counts")(py::arg("dropna") = false);
                if (!gt(call_method(vc, "sum"_t), integer(0))) return;
                // thr = _bi.max(2, int(0.01 * vc.sum()))
                py::object max = a.bi("max"_t);
                py::object threshold = invoke(max, integer(2), to_int(mul(number(0.01), call_method(vc, "sum"_t))));
                py::object rare = item(vc, rich_compare(vc, threshold, Py_LE));
                py::object rare_rows = call_method(rare, "sum"_t);
                set_item(a.rare_cat_stats, label, to_float(truediv(rare_rows, call_method(vc, "sum"_t))));
            },
            []() {});
    }
}

namespace {

// The summary of one numeric column, stored under its label before its
// outlier share and range are recorded, as the steps store it.
void summarise(Analysis& a, py::handle label) {
    py::object vals = py::getattr(astype_float(a.column(label)), "values"_t);
    py::object finite = invoke(a.np_attr("isfinite"_t), vals);
    py::object mn, mx, md, sd;
    if (truthy(call_method(finite, "any"_t))) {
        mn = to_float(invoke(a.np_attr("nanmin"_t), vals));
        mx = to_float(invoke(a.np_attr("nanmax"_t), vals));
        md = to_float(invoke(a.np_attr("nanmedian"_t), vals));
        sd = to_float(invoke(a.np_attr("nanstd"_t), vals));
    } else {
        mn = mx = md = sd = a.np_attr("nan"_t);  // one read, four names
    }
    py::object sk = call_method(a.self, "_safe_skew"_t, vals);
    py::object kt = call_method(a.self, "_safe_kurtosis"_t, vals);
    py::dict summary;
    summary["min"_t] = mn;
    summary["median"_t] = md;
    summary["max"_t] = mx;
    summary["std"_t] = sd;
    summary["skew"_t] = sk;
    summary["kurtosis"_t] = kt;
    set_item(a.num_stats, label, summary);
    append(a.outlier_shares, call_method(a.self, "_iqr_outlier_share"_t, vals));
    if (eq(mx, mx) && eq(mn, mn)) append(a.scale_ranges, absolute(sub(mx, mn)));
}

}  // namespace

void run_numeric_summaries(Analysis& a) {
    for (py::handle label : a.num_cols) summarise(a, label);

    a.outlier_share_overall = length(a.outlier_shares) > 0
        ? to_float(invoke(a.np_attr("nanmean"_t), a.outlier_shares))
        : py::object(number(0.0));

    a.scale_spread_ratio = number(0.0);
    if (length(a.scale_ranges) > 0) {
        // mn_r = _bi.max(1e-12, float(np.nanmin(scale_ranges)))
        py::object max = a.bi("max"_t);
        py::object mn_r = invoke(max, number(1e-12), to_float(invoke(a.np_attr("nanmin"_t), a.scale_ranges)));
        py::object mx_r = to_float(invoke(a.np_attr("nanmax"_t), a.scale_ranges));
        a.scale_spread_ratio = to_float(truediv(mx_r, mn_r));
    }
}

void run_correlation(Analysis& a) {
    a.corr_df = invoke(a.pd_attr("DataFrame"_t));
    bool failed = guarded(
        [&]() {
            if (length(a.num_cols) >= 2) {
                py::object numeric = item(a.df, a.num_cols);
                // The native matrix where it is provably pandas' own result.
                if (auto matrix = native_corr(numeric, a.opt.corr_method))
                    a.corr_df = *matrix;
                else
                    a.corr_df = numeric.attr("corr")(py::arg("method") = a.opt.corr_method);
            }
            return false;
        },
        []() { return true; });
    if (failed) a.corr_df = invoke(a.pd_attr("DataFrame"_t));
    a.strong_corr_prop = a.self.attr("_corr_proportion_strong")(a.corr_df, py::arg("thr") = 0.95);
}

}  // namespace corvane::engine
