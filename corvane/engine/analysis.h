// The engine of EDA.eda_report_and_score: one Analysis holds the working
// values of one call, and one run_<stage> function per stage reads what the
// earlier stages left there and writes its own values, under the names the
// rest of the engine uses for them. Nothing outlives the call.
//
// Every step is an expression of the interpreter's, evaluated in its order:
// a module-level name is read at each use (np.mean(np.nan_to_num(x)) reads np
// twice), the callee before its arguments, arguments and operands left to
// right. C++ leaves the arguments of a call unsequenced, so wherever working
// out an argument runs Python code (an item access, a call), the callee and
// that argument are named in statements of their own, in the interpreter's
// order.
#pragma once

#include "../function.h"

namespace corvane::engine {

// pd.api.types.<name>, with pd read now.
py::object pandas_type_test(const Call& call, py::handle name);
// to_numeric(x, errors="coerce"), for pandas' to_numeric read by the caller.
py::object coerce_numeric(py::handle to_numeric, py::handle x);
// x.astype(float)
py::object astype_float(py::handle x);

// The caller's frame and options, as given.
struct Options {
    py::handle target;
    py::handle datetime_col;
    py::handle freq;
    py::handle max_mi_features;
    py::handle max_cat_features;
    py::handle corr_method;
};

struct Analysis {
    Analysis(Call& call, py::handle df, Options options) : call(call), self(call.self()), df(df), opt(options) {}

    Call& call;
    py::handle self;
    py::handle df;
    Options opt;

    // Profile: schema numbers, column classes, missingness, constant and
    // duplicate columns. The frame's shape is taken as it comes: any values
    // that compare with numbers serve.
    py::object n_rows;
    py::object n_cols;
    py::list target_cols;
    py::list num_cols;
    py::list cat_cols;
    py::list bool_cols;
    py::list dt_cols;
    py::list feat_cols;
    py::object p_over_n;
    py::object miss_by_col;
    py::object miss_total;
    py::object rows_with_any_na;
    py::list constant_cols;
    py::list duplicate_cols;

    // Distributions and correlation.
    py::dict rare_cat_stats;
    py::dict num_stats;
    py::list outlier_shares;
    py::list scale_ranges;
    py::object outlier_share_overall;
    py::object scale_spread_ratio;
    py::object corr_df;
    py::object strong_corr_prop;

    // Relevance and target statistics.
    py::dict num_rel_by_target;
    py::dict cat_rel_by_target;
    py::dict target_diag;

    // Time series: ts_df is None when the call has no time index.
    py::object ts_df = py::none();
    py::object ts_base_quality;
    py::dict ts_details;

    // Leakage.
    py::dict leakage_scores;
    py::dict leakage_reasons_all;

    // Component scores (the ten that do not depend on a target).
    py::object size_score, f2r_score, miss_score, cat_card_score, mc_score, scale_score, out_score, red_score,
        split_score, meta_score;
    py::list high_card;

    // Breakdowns and scores.
    py::object score_breakdown;
    py::object total;
    py::object suitability_by_target = py::none();
    py::object score_breakdown_by_target = py::none();

    py::list recs;

    // Module-level names, read at the moment of use.
    py::object global(py::handle name) const { return call.global(name); }
    py::object pd() const { return global("pd"_t); }
    // np.<attr>, pd.<attr>, and the builtins' <attr> reached through `_bi`.
    py::object np_attr(py::handle attr) const { return call.global_attr("np"_t, attr); }
    py::object pd_attr(py::handle attr) const { return call.global_attr("pd"_t, attr); }
    py::object bi(py::handle attr) const { return call.global_attr("_bi"_t, attr); }
    // pandas.api.types.<name>
    py::object pandas_type_test(py::handle name) const { return engine::pandas_type_test(call, name); }
    // pd.api.types.is_numeric_dtype(x): pd is read as the call is made, so x
    // is a value the steps took before (the target column, a step of its own).
    py::object is_numeric_dtype(py::handle x) const { return invoke(pandas_type_test("is_numeric_dtype"_t), x); }
    // pd.to_numeric(x, errors="coerce"), for an x already worked out.
    py::object to_numeric(py::handle x) const { return coerce_numeric(pd_attr("to_numeric"_t), x); }

    // A method looked up on the analysis object, so a subclass may replace it.
    py::object method(py::handle name) const { return py::getattr(self, name); }
    // self._pct(x): the method is looked up as the call is made, so x is a
    // value the steps worked out before (a share, a penalty, a score).
    py::object pct(py::handle x) const { return call_method(self, "_pct"_t, x); }
    // The frame's column `label`, by item access.
    py::object column(py::handle label) const { return item(df, label); }
    // The frame's current column labels.
    py::object columns() const { return py::getattr(df, "columns"_t); }
};

// The stages, in the order the entry runs them.
void run_input_check(Analysis& a);           // frame check and targets
void run_profile(Analysis& a);               // column classes, schema, missingness, constant and duplicate columns
void run_rare_levels(Analysis& a);
void run_numeric_summaries(Analysis& a);
void run_correlation(Analysis& a);
void run_numeric_relevance(Analysis& a);
void run_categorical_relevance(Analysis& a);
void run_target_statistics(Analysis& a);
void run_timeseries(Analysis& a);
void run_leakage(Analysis& a);
void run_component_scores(Analysis& a);
void run_breakdowns(Analysis& a);
void run_recommendations(Analysis& a);
py::object run_assembly(Analysis& a);

// The two per-target quality rules.
py::object target_quality_for(const Analysis& a, py::handle y_series);
py::object ts_quality_for(const Analysis& a, py::handle tgt);

// The engine's methods of EDA, entered in class order by these makers.
void add_column_class_methods(py::dict ns, const ClassContext& cls);  // _is_categorical, _is_numeric
void add_statistics_methods(py::dict ns, const ClassContext& cls);    // _safe_skew ... _corr_proportion_strong
void add_timeseries_methods(py::dict ns, const ClassContext& cls);    // _canonical_time_lags ... _seasonality_strength
void add_relevance_methods(py::dict ns, const ClassContext& cls);     // _correlation_ratio_num_cat
void add_leakage_methods(py::dict ns, const ClassContext& cls);       // _leakage_hints_per_target
void add_entry_methods(py::dict ns, const ClassContext& cls);         // eda_report_and_score, eda

}  // namespace corvane::engine
