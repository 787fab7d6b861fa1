// The recommendations: plain-language advice, each piece with its own
// condition, in a fixed order.
#include "analysis.h"

#include <initializer_list>

namespace corvane::engine {
namespace {

// The pieces of one sentence, joined without separators.
py::str sentence(std::initializer_list<py::handle> pieces) {
    // Starting from an empty str means the result is a str even with no pieces, and each piece is
    // appended in list order.
    py::str out("");
    for (py::handle piece : pieces) out = concat(out, piece);
    return out;
}

// str(x)
py::object text(py::handle x) { return format(x, ""_t); }

// The labels of `rare_cat_stats` whose share is above 0.2, when its largest
// share is: the columns the advice on rare categories names.
py::list many_rare(const Analysis& a) {
    // An empty list means no advice on rare categories; the caller only tests its length.
    py::list labels;
    // An empty rare_cat_stats returns before nanmax, which would otherwise get an empty list.
    if (!truthy(a.rare_cat_stats)) return labels;
    py::object nanmax = a.np_attr("nanmax"_t);
    py::object largest = invoke(nanmax, to_list(call_method(a.rare_cat_stats, "values"_t)));
    // The per-label filter runs only when the largest share exceeds 0.2; for example shares {a:
    // 0.3, b: 0.1} give nanmax 0.3, and the loop keeps only a.
    if (!gt(largest, number(0.2))) return labels;
    for (py::handle pair : items(a.rare_cat_stats)) {
        auto [label, share] = unpack_pair(pair);
        if (gt(share, number(0.2))) append(labels, label);
    }
    return labels;
}

// Targets whose ADF p-value is above 0.1: those the advice on
// non-stationary targets names.
py::list non_stationary(const Analysis& a) {
    py::list labels;
    py::object per_target = get(a.ts_details, "per_target"_t);
    if (!truthy(per_target)) return labels;
    for (py::handle pair : items(per_target)) {
        auto [label, entry] = unpack_pair(pair);
        // A None p-value is skipped before the comparison; for example p = 0.25 is listed and p =
        // 0.05 is not.
        if (!is_none(get(entry, "adfuller_pvalue"_t)) && gt(item(entry, "adfuller_pvalue"_t), number(0.1)))
            append(labels, label);
    }
    return labels;
}

}  // namespace

void run_recommendations(Analysis& a) {
    // Each piece of advice is appended to a.recs as its check passes, so the order of the checks
    // below is the order of a.recs.
    auto add = [&](py::handle advice) { append(a.recs, advice); };
    // Every threshold below is strict: a missing share of exactly 0.05 gives no advice, while
    // 0.123 is formatted as 12.3%.
    if (gt(a.miss_total, number(0.05)))
        add(sentence({"Impute or drop features/rows; total missing = "_t, format(a.miss_total, ".1%"_t), "."_t}));
    if (gt(a.p_over_n, number(0.3)))
        add("High feature:row ratio; consider feature selection/regularization or collect more data."_t);
    if (gt(a.strong_corr_prop, number(0.1)))
        add("High multicollinearity; drop/merge highly correlated features or use PCA."_t);
    if (gt(a.outlier_share_overall, number(0.05))) add("Notable outliers; winsorize, clip, or robust scaling."_t);
    if (gt(a.scale_spread_ratio, integer(100)))
        add("Large scale differences; standardize/normalize numeric features."_t);
    if (truthy(a.high_card))
        add(sentence({"High-cardinality categoricals "_t, text(slice_to(a.high_card, 3)),
                      "; consider embeddings/target encoding."_t}));
    // many_rare runs once here, and at most five of its labels are named.
    if (py::list rare = many_rare(a); length(rare) > 0)
        add(sentence({"Many rare categories in "_t, text(slice_to(rare, 5)),
                      "; consider grouping rare levels (outside EDA)."_t}));
    // The time-series advice applies only when run_timeseries found a time-indexed frame.
    if (!is_none(a.ts_df)) {
        if (gt(get(a.ts_details, "missing_ts_share"_t, integer(0)), number(0.01)))
            add("Irregular timeline; consider regularizing/imputing timestamps (outside EDA)."_t);
        // A missing enough_history key defaults to True, so this advice appears only when the
        // time-series stage stored False.
        if (!truthy(get(a.ts_details, "enough_history"_t, Py_True)))
            add("Not enough history; extend time window before DNN."_t);
        if (py::list targets = non_stationary(a); length(targets) > 0)
            add(sentence({"Non-stationary targets (ADF p>0.1): "_t, text(slice_to(targets, 5)),
                          "; consider differencing or trend/seasonality covariates."_t}));
    }
    if (truthy(a.constant_cols)) add(sentence({"Drop constant features: "_t, text(slice_to(a.constant_cols, 10))}));
    if (truthy(a.duplicate_cols))
        add(sentence({"Drop duplicate columns (examples): "_t, text(slice_to(a.duplicate_cols, 5))}));
    // Leakage hints are listed only when targets exist, one sentence per label in the order of
    // leakage_reasons_all; each list of reasons is joined with "; ".
    if (length(a.target_cols) > 0) {
        for (py::handle pair : items(a.leakage_reasons_all)) {
            auto [label, reasons] = unpack_pair(pair);
            // f"Leakage hints for '{t}': " + "; ".join(reasons): the label's text first
            py::str head = sentence({"Leakage hints for '"_t, text(label), "': "_t});
            add(concat(head, call_method("; "_t, "join"_t, reasons)));
        }
    }
}

}  // namespace corvane::engine
