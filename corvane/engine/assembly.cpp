// The report: the section dictionaries built from the working values (the
// stages' own lists and dictionaries, not copies) and the EdaReport record.
#include "analysis.h"

namespace corvane::engine {
namespace {

// {target: {feature: value, ...} sorted by value, highest first, ...}
py::dict sorted_relevance(py::handle by_target) {
    py::dict out;
    // Each target keeps its position from by_target. Within a target, features are re-inserted in
    // the order sorted_by_value_desc gives, so the dict's insertion order is the ranking: {a: 0.2,
    // b: 0.7} becomes {b: 0.7, a: 0.2}.
    for (py::handle pair : items(by_target)) {
        auto [tgt, rel] = unpack_pair(pair);
        py::dict ordered;
        for (py::handle entry : sorted_by_value_desc(rel)) {
            auto [feature, value] = unpack_pair(entry);
            set_item(ordered, feature, value);
        }
        set_item(out, tgt, ordered);
    }
    return out;
}

py::dict schema_section(const Analysis& a) {
    py::dict schema;
    // The shape values are converted here; the profile keeps them as the frame gave them.
    schema["n_rows"_t] = to_int(a.n_rows);
    schema["n_cols"_t] = to_int(a.n_cols);
    schema["feature_to_row_ratio"_t] = to_float(a.p_over_n);
    schema["numeric_cols"_t] = a.num_cols;
    schema["categorical_cols"_t] = a.cat_cols;
    schema["datetime_cols"_t] = a.dt_cols;
    schema["bool_cols"_t] = a.bool_cols;
    schema["constant_cols"_t] = a.constant_cols;
    // Only the first five duplicate columns are reported; the full list stays on the analysis.
    schema["duplicate_cols_examples"_t] = slice_to(a.duplicate_cols, 5);
    // With no targets the entry is None, not an empty list.
    schema["targets"_t] = length(a.target_cols) > 0 ? py::object(a.target_cols) : py::none();
    return schema;
}

py::dict relationships_section(const Analysis& a) {
    py::dict rel;
    rel["corr_method"_t] = a.opt.corr_method;
    rel["strong_corr_proportion_thr_0.95"_t] = a.strong_corr_prop;
    rel["rare_category_share_by_col"_t] = a.rare_cat_stats;
    // The relevance keys appear only when there are targets and the matching stage produced
    // scores. Otherwise the keys are absent rather than empty.
    if (length(a.target_cols) > 0) {
        if (length(a.num_rel_by_target) > 0)
            rel["mutual_information_top_by_target"_t] = sorted_relevance(a.num_rel_by_target);
        if (length(a.cat_rel_by_target) > 0)
            rel["cat_corr_ratio_top_by_target"_t] = sorted_relevance(a.cat_rel_by_target);
    }
    return rel;
}

py::dict target_section(const Analysis& a) {
    py::dict target;
    // Without targets the section is an empty dict, with no task key.
    if (length(a.target_cols) == 0) return target;
    target["task"_t] = "regression"_t;
    // The diagnostics are copied in after task, so a diagnostic named task would replace it.
    for (py::handle pair : items(a.target_diag)) {
        auto [key, value] = unpack_pair(pair);
        set_item(target, key, value);
    }
    return target;
}

}  // namespace

py::object run_assembly(Analysis& a) {
    py::dict schema = schema_section(a);

    py::dict missingness;
    missingness["total_missing_share"_t] = a.miss_total;
    missingness["rows_with_any_missing_share"_t] = a.rows_with_any_na;
    missingness["by_column_missing_share"_t] = a.miss_by_col;

    py::dict distributions;
    distributions["numeric_summary"_t] = a.num_stats;
    distributions["outlier_share_overall"_t] = a.outlier_share_overall;
    distributions["scale_spread_ratio"_t] = a.scale_spread_ratio;

    py::dict relationships = relationships_section(a);
    py::dict target = target_section(a);

    // EdaReport is read from module globals at this moment and called with keywords only. The
    // working lists and dicts are passed themselves, so the report shares them with the analysis.
    return a.global("EdaReport"_t)(
        py::arg("schema") = schema, py::arg("missingness") = missingness,
        py::arg("distributions") = distributions, py::arg("relationships") = relationships,
        py::arg("time_series") = a.ts_details, py::arg("target") = target,
        py::arg("score_breakdown") = a.score_breakdown, py::arg("suitability_score") = a.total,
        py::arg("recommendations") = a.recs, py::arg("suitability_score_by_target") = a.suitability_by_target,
        py::arg("score_breakdown_by_target") = a.score_breakdown_by_target);
}

}  // namespace corvane::engine
