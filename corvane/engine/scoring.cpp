// Component scores, per-target and overall breakdowns, and the 0-100
// suitability scores.
#include "analysis.h"

#include <initializer_list>
#include <utility>

namespace corvane::engine {
namespace {

// The first value whose threshold `value` reaches (>=), else `otherwise`.
py::object step_at_least(py::handle value, std::initializer_list<std::pair<int, double>> steps, double otherwise) {
    // Steps are tested in the order given, so they must run from the highest threshold down; for
    // example, 5000 rows against {50000, 10000, 2000} first meet 2000 and give 0.4.
    for (const auto& [threshold, score] : steps)
        if (ge(value, integer(threshold))) return number(score);
    return number(otherwise);
}

py::object categorical_cardinality(Analysis& a) {
    py::object cat_card_pen = number(0.0);
    for (py::handle label : a.cat_cols) {
        // On failure guarded returns an empty object, which the next line tests.
        py::object u = guarded([&]() { return a.column(label).attr("nunique")(py::arg("dropna") = true); },
                               []() { return py::object(); });
        if (!u) continue;  // a column whose distinct count fails is skipped
        double penalty = 0.0;
        // More than 1000 distinct values is penalised only below 10000 rows; from 10000 rows on,
        // only more than 10000 distinct values counts. For example, 5000 distinct values in 50000
        // rows costs nothing.
        if (gt(u, integer(1000)) && lt(a.n_rows, integer(10000))) penalty = 0.1;
        else if (gt(u, integer(10000))) penalty = 0.15;
        if (penalty == 0.0) continue;
        cat_card_pen = add(cat_card_pen, number(penalty));
        // Each penalised column is also recorded in high_card as (label, distinct count), which
        // the high-cardinality advice reads.
        append(a.high_card, py::make_tuple(label, u));
    }
    py::list rare_vals = to_list(call_method(a.rare_cat_stats, "values"_t));
    py::object rare_min = a.bi("min"_t);
    // rare_pen is the mean rare share capped at 0.1, or 0.0 when there are no rare statistics.
    py::object rare_pen = length(rare_vals) > 0
        ? invoke(rare_min, number(0.1), to_float(invoke(a.np_attr("nanmean"_t), rare_vals)))
        : invoke(rare_min, number(0.1), number(0.0));
    // self._pct(1.0 - _bi.min(0.9, cat_card_pen + rare_pen))
    py::object pct = a.method("_pct"_t);
    py::object min = a.bi("min"_t);
    // The total penalty is capped at 0.9, so the score is at least 0.1; for example, two penalised
    // columns (0.2) plus a mean rare share of 0.04 give 1 - 0.24 = 0.76.
    py::object capped = invoke(min, number(0.9), add(cat_card_pen, rare_pen));
    return invoke(pct, sub(number(1.0), capped));
}

py::object scale_heterogeneity(const Analysis& a) {
    // With no scale ranges the score is 0.8; otherwise a spread ratio up to 10 gives 1.0, up to
    // 100 gives 0.8, up to 1000 gives 0.6, and anything above gives 0.4.
    if (length(a.scale_ranges) == 0) return number(0.8);
    for (const auto& [limit, score] : {std::pair{10, 1.0}, std::pair{100, 0.8}, std::pair{1000, 0.6}})
        if (le(a.scale_spread_ratio, integer(limit))) return number(score);
    return number(0.4);
}

py::object redundancy(const Analysis& a) {
    py::object red_pen = number(0.0);
    // Constant and duplicate columns each cost 0.02 per column, capped at 0.4 per kind; for
    // example, 3 constant and 30 duplicate columns cost 0.06 + 0.4 = 0.46, so the score is 0.54.
    for (const py::list& found : {a.constant_cols, a.duplicate_cols}) {
        if (length(found) == 0) continue;
        py::object min = a.bi("min"_t);
        red_pen = add(red_pen, invoke(min, number(0.4), mul(number(0.02), integer(length(found)))));
    }
    py::object pct = a.method("_pct"_t);
    return invoke(pct, sub(number(1.0), red_pen));
}

py::object split_viability(const Analysis& a) {
    // With a time index the split score depends only on whether the history is long enough;
    // without one, it depends only on the row count.
    if (!is_none(a.ts_df)) return number(truthy(get(a.ts_details, "enough_history"_t, Py_True)) ? 1.0 : 0.5);
    return step_at_least(a.n_rows, {{1000, 1.0}, {300, 0.7}}, 0.4);
}

// round(100.0 * breakdown.weighted_total(), 1)
py::object suitability(const Analysis& a, py::handle breakdown) {
    py::object round = a.global("round"_t);
    py::object hundredfold = mul(number(100.0), call_method(breakdown, "weighted_total"_t));
    return invoke(round, hundredfold, integer(1));
}

// EdaScoreBreakdown(...) by keyword, the target-dependent three as given.
py::object breakdown(const Analysis& a, py::handle tq, py::handle tsq, py::handle leak) {
    // The non-target components are read from the fields that run_component_scores sets, so that
    // stage must run first.
    return a.global("EdaScoreBreakdown"_t)(
        py::arg("size_adequacy") = a.size_score, py::arg("feature_to_row_ratio") = a.f2r_score,
        py::arg("missingness") = a.miss_score, py::arg("categorical_cardinality") = a.cat_card_score,
        py::arg("target_quality") = tq, py::arg("multicollinearity") = a.mc_score,
        py::arg("scale_heterogeneity") = a.scale_score, py::arg("outliers") = a.out_score,
        py::arg("ts_quality") = tsq, py::arg("leakage_risk") = leak, py::arg("redundancy") = a.red_score,
        py::arg("split_viability") = a.split_score, py::arg("meta_completeness") = a.meta_score);
}

// float(np.mean([by_target[t][component] for t in target_cols]))
py::object mean_over_targets(const Analysis& a, py::handle by_target, py::handle component) {
    py::object mean = a.np_attr("mean"_t);
    py::list values;
    for (py::handle tgt : a.target_cols) append(values, item(item(by_target, tgt), component));
    // Every target must already be in by_target, which run_breakdowns fills before calling this.
    return to_float(invoke(mean, values));
}

}  // namespace

py::object target_quality_for(const Analysis& a, py::handle y_series) {
    py::object yv = py::getattr(a.to_numeric(y_series), "values"_t);
    // `x or 0.0`: None and 0.0 count as 0.0.
    auto or_zero = [](py::object x) { return truthy(x) ? x : py::object(number(0.0)); };
    py::object sk = absolute(or_zero(call_method(a.self, "_safe_skew"_t, yv)));
    py::object kt = absolute(or_zero(call_method(a.self, "_safe_kurtosis"_t, yv)));
    py::object min = a.bi("min"_t);
    py::object weighted_sk = mul(number(0.05), sk);
    // The penalty is 0.05|skew| + 0.03|kurtosis|, capped at 0.6; for example, skew 2 and kurtosis
    // 10 give 0.1 + 0.3 = 0.4, so the score is 0.6.
    py::object pen = invoke(min, number(0.6), add(weighted_sk, mul(number(0.03), kt)));
    py::object pct = a.method("_pct"_t);
    return invoke(pct, sub(number(1.0), pen));
}

py::object ts_quality_for(const Analysis& a, py::handle tgt) {
    // Without a time index, every target's time-series quality is 1.0.
    if (is_none(a.ts_df)) return a.pct(number(1.0));
    py::object base = a.ts_base_quality;
    py::object adf_p = py::none();
    py::object per_target = get(a.ts_details, "per_target"_t);
    if (truthy(per_target)) {
        py::object pt = get(per_target, tgt);
        if (!is_none(pt)) adf_p = get(pt, "adfuller_pvalue"_t);
    }
    // A target whose ADF p-value is above 0.1 loses 0.1 from the base quality; for example, 0.8
    // becomes 0.7 before clamping.
    if (!is_none(adf_p) && gt(adf_p, number(0.1))) base = sub(base, number(0.1));
    return a.pct(base);
}

void run_component_scores(Analysis& a) {
    a.size_score = step_at_least(a.n_rows, {{50000, 1.0}, {10000, 0.7}, {2000, 0.4}}, 0.2);
    py::object max = a.bi("max"_t);
    // max(1, ...) keeps the divisor at least 1 when there are no features; for example, 1200 rows
    // over 50 features give 24, which scores 0.8.
    py::object f2r = truediv(a.n_rows, invoke(max, integer(1), integer(length(a.feat_cols))));
    a.f2r_score = step_at_least(f2r, {{30, 1.0}, {20, 0.8}, {10, 0.6}, {5, 0.3}}, 0.1);
    a.miss_score = sub(number(1.0), a.pct(a.miss_total));
    a.cat_card_score = categorical_cardinality(a);
    a.mc_score = sub(number(1.0), a.pct(a.strong_corr_prop));
    a.scale_score = scale_heterogeneity(a);
    py::object min = a.bi("min"_t);
    // The outlier penalty is 1.2 times the share, capped at 0.8; for example, a share of 0.1
    // scores 0.88.
    a.out_score = sub(number(1.0), invoke(min, number(0.8), mul(number(1.2), a.outlier_share_overall)));
    a.red_score = redundancy(a);
    a.split_score = split_viability(a);
    // Having no targets costs 0.3 of meta completeness.
    a.meta_score = a.pct(length(a.target_cols) == 0 ? sub(number(1.0), number(0.3)) : number(1.0));
}

void run_breakdowns(Analysis& a) {
    if (length(a.target_cols) == 0) {
        // Without targets, target quality is fixed at 0.7 and leakage at 1.0; time-series quality
        // is 0.8 without a time index, otherwise the base quality.
        py::object tsq = is_none(a.ts_df) ? py::object(number(0.8)) : a.ts_base_quality;
        a.score_breakdown = breakdown(a, number(0.7), tsq, number(1.0));
        a.total = suitability(a, a.score_breakdown);
        return;
    }
    py::dict by_target, scores;
    for (py::handle tgt : a.target_cols) {
        py::object tgt_series = a.column(tgt);
        // Non-numeric targets get a fixed target quality of 0.6.
        py::object tq = truthy(a.is_numeric_dtype(tgt_series))
            ? target_quality_for(a, tgt_series)
            : py::object(number(0.6));
        py::object tsq = ts_quality_for(a, tgt);
        // A target without a leakage score counts as 1.0.
        py::object leak = get(a.leakage_scores, tgt, number(1.0));
        py::object sb = breakdown(a, tq, tsq, leak);
        set_item(scores, tgt, suitability(a, sb));
        set_item(by_target, tgt, invoke(a.global("asdict"_t), sb));
    }
    // The overall breakdown averages the three target-dependent components across targets, and the
    // other components are shared by all targets.
    py::object avg_tq = mean_over_targets(a, by_target, "target_quality"_t);
    py::object avg_tsq = mean_over_targets(a, by_target, "ts_quality"_t);
    py::object avg_leak = mean_over_targets(a, by_target, "leakage_risk"_t);
    a.score_breakdown = breakdown(a, avg_tq, avg_tsq, avg_leak);
    // a.total is scored from the averaged breakdown in the same way as each target's score.
    a.total = suitability(a, a.score_breakdown);
    a.suitability_by_target = scores;
    a.score_breakdown_by_target = by_target;
}

}  // namespace corvane::engine
