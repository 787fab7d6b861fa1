// Relevance of the features to each numeric target (mutual information with
// an absolute-Spearman fallback; the correlation ratio of the categorical
// columns, EDA._correlation_ratio_num_cat) and the target statistics.
#include "analysis.h"

namespace corvane::engine {
namespace {

// The relevance of the selected features to one target: mutual information,
// else absolute Spearman correlations.
py::dict numeric_relevance(Analysis& a, py::handle nums_for_X, py::handle y) {
    // Xs and ys refer to the given frame and series, and they are replaced only when sampling.
    py::object Xs = py::reinterpret_borrow<py::object>(nums_for_X), ys = py::reinterpret_borrow<py::object>(y);
    // Above 8000 rows, a sample of 8000 rows with a fixed seed is taken, so results repeat across
    // calls; the target is then realigned to the sampled index so that rows still pair up.
    if (length(Xs) > 8000) {
        Xs = Xs.attr("sample")(8000, py::arg("random_state") = 0);
        // ys = y.loc[Xs.index]: the indexer first
        py::object loc = py::getattr(y, "loc"_t);
        ys = item(loc, py::getattr(Xs, "index"_t));
    }
    // k = _bi.min(max_mi_features, Xs.shape[1])
    py::object min = a.bi("min"_t);
    // k caps the feature count at max_mi_features; for example, 50 numeric columns with
    // max_mi_features 20 keep the first 20 in column order.
    py::object k = invoke(min, a.opt.max_mi_features, item(py::getattr(Xs, "shape"_t), integer(1)));
    py::list cols = to_list(slice_to(to_list(py::getattr(Xs, "columns"_t)), k));

    // rel stays empty when _mi_reg is None or the mutual-information call raises, and that is what
    // triggers the Spearman fallback below.
    py::dict rel;
    // The None test and the call each read _mi_reg; the column selection
    // comes between them.
    if (!is_none(a.global("_mi_reg"_t))) {
        rel = guarded(
            [&]() {
                py::object selected = item(Xs, cols);
                py::object mi_vals = a.global("_mi_reg"_t)(selected, ys, py::arg("discrete_features") = false);
                py::dict values;
                // zip pairs each selected column with its score by position, so the scores must
                // come back in column order; each score is stored as a Python float.
                py::object pairs = steal_or_throw(PyObject_CallFunctionObjArgs(
                    reinterpret_cast<PyObject*>(&PyZip_Type), cols.ptr(), mi_vals.ptr(), nullptr));
                for (py::handle pair : pairs) {
                    auto [label, value] = unpack_pair(pair);
                    set_item(values, label, to_float(value));
                }
                return values;
            },
            []() { return py::dict(); });
    }
    // In the fallback, each column's absolute Spearman correlation is taken with the target, both
    // coerced to numbers; columns whose correlation is None are left out.
    if (length(rel) == 0) {
        // One guard around the whole loop: what was stored before an
        // exception stays.
        guarded(
            [&]() {
                for (py::handle label : cols) {
                    py::object to_numeric = a.pd_attr("to_numeric"_t);
                    py::object xv = py::getattr(coerce_numeric(to_numeric, item(Xs, label)), "values"_t);
                    py::object yv = py::getattr(a.to_numeric(ys), "values"_t);
                    py::object r = call_method(a.self, "_spearman_abs"_t, xv, yv);
                    if (!is_none(r)) set_item(rel, label, r);
                }
            },
            []() {});
    }
    return rel;
}

// float(np.mean(np.nan_to_num(yv) == 0.0))
py::object zero_share(const Analysis& a, py::handle yv) {
    py::object mean = a.np_attr("mean"_t);
    py::object filled = invoke(a.np_attr("nan_to_num"_t), yv);
    // nan_to_num turns NaN into 0.0 before the comparison, so missing values count as zeros; for
    // example [0, NaN, 3, 5] gives 0.5.
    return to_float(invoke(mean, rich_compare(filled, number(0.0), Py_EQ)));
}

// skew, kurtosis and zero share of one target's values, into `out` in that order.
void target_statistics(Analysis& a, py::handle yv, py::dict out) {
    out["skew"_t] = call_method(a.self, "_safe_skew"_t, yv);
    out["kurtosis"_t] = call_method(a.self, "_safe_kurtosis"_t, yv);
    out["zero_share"_t] = zero_share(a, yv);
}

// ---- the correlation ratio --------------------------------------------------

py::object correlation_ratio_num_cat(Call& call) {
    // Any exception inside returns None, which run_categorical_relevance treats as no value for
    // that column.
    return guarded(
        [&]() -> py::object {
            py::object yv = coerce_numeric(call.global_attr("pd"_t, "to_numeric"_t), call.arg(1));
            py::object gv = call_method(call.arg(2), "astype"_t, "category"_t);
            py::object y_missing = call_method(yv, "isna"_t);
            // Only rows where both the target and the category are present are kept; fewer than 2
            // such rows give None.
            py::object valid = invert(bit_or(y_missing, call_method(gv, "isna"_t)));
            yv = item(yv, valid);
            gv = item(gv, valid);
            if (lt(py::getattr(yv, "size"_t), integer(2))) return py::none();
            // mu is the mean over the kept rows, and both sums of squares use it.
            py::object mu = to_float(call_method(yv, "mean"_t));

            // pd.DataFrame({"y": yv.to_numpy(), "g": gv.to_numpy()})
            py::object frame_type = call.global_attr("pd"_t, "DataFrame"_t);
            py::dict columns;
            columns["y"_t] = call_method(yv, "to_numpy"_t);
            columns["g"_t] = call_method(gv, "to_numpy"_t);
            py::object df_tmp = invoke(frame_type, columns);

            py::object ss_between = number(0.0);
            py::object two = integer(2);
            // Each group adds n_g * (group mean - mu)^2. For example, y = 1, 3 in one group and 5,
            // 7 in the other: mu is 4, between is 2*4 + 2*4 = 16, total is 9+1+1+9 = 20, so the
            // ratio is 0.8.
            py::object groups = item(call_method(df_tmp, "groupby"_t, "g"_t), "y"_t);
            for (py::handle entry : groups) {
                auto [key, grp] = unpack_pair(entry);
                py::object n_g = py::getattr(grp, "size"_t);
                py::object deviation = sub(to_float(call_method(grp, "mean"_t)), mu);
                ss_between = add(ss_between, mul(n_g, power(deviation, two)));
            }
            py::object ss_total = to_float(call_method(power(sub(item(df_tmp, "y"_t), mu), two), "sum"_t));
            // A constant target gives 0.0 instead of dividing by zero.
            if (eq(ss_total, number(0.0))) return number(0.0);
            return to_float(truediv(ss_between, ss_total));
        },
        []() -> py::object { return py::none(); });
}

// This registers the function as the class method _correlation_ratio_num_cat with parameters self,
// y and x_cat.
const FunctionDecl correlation_ratio_decl{"_correlation_ratio_num_cat",
                                          {{"self"}, {"y"}, {"x_cat"}},
                                          correlation_ratio_num_cat,
                                          "Correlation ratio \u03b7\u00b2 for numeric y and categorical x.", true};

}  // namespace

void run_numeric_relevance(Analysis& a) {
    // With no targets, or with no numeric features left after dropping the targets,
    // num_rel_by_target is left unchanged.
    if (length(a.target_cols) == 0) return;
    // df.drop(columns=target_cols, errors="ignore").select_dtypes(include=[np.number])
    py::object without_targets = a.df.attr("drop")(py::arg("columns") = a.target_cols, py::arg("errors") = "ignore");
    py::object select_dtypes = py::getattr(without_targets, "select_dtypes"_t);
    py::list numbers;
    append(numbers, a.np_attr("number"_t));
    py::object nums_for_X = select_dtypes(py::arg("include") = numbers);
    if (truthy(py::getattr(nums_for_X, "empty"_t))) return;
    for (py::handle tgt : a.target_cols) {
        py::object y = a.column(tgt);
        // Non-numeric targets are skipped, and a target gets an entry only when at least one
        // feature has a score.
        if (!truthy(a.is_numeric_dtype(y))) continue;
        py::dict rel = numeric_relevance(a, nums_for_X, y);
        if (length(rel) > 0) set_item(a.num_rel_by_target, tgt, rel);
    }
}

void run_categorical_relevance(Analysis& a) {
    if (length(a.target_cols) == 0 || length(a.cat_cols) == 0) return;
    py::object min = a.bi("min"_t);
    // Only the first min(max_cat_features, number of categorical columns) columns are scored; for
    // example, 12 columns with a limit of 5 score the first 5.
    py::object m = invoke(min, a.opt.max_cat_features, integer(length(a.cat_cols)));
    py::object cat_subset = slice_to(a.cat_cols, m);
    for (py::handle tgt : a.target_cols) {
        py::object y = a.column(tgt);
        if (!truthy(a.is_numeric_dtype(y))) continue;
        py::dict rel;
        for (py::handle label : cat_subset) {
            // self._correlation_ratio_num_cat(y, df[c]): the method first
            py::object ratio = a.method("_correlation_ratio_num_cat"_t);
            py::object val = invoke(ratio, y, a.column(label));
            // None results are left out, so a ratio that failed or had fewer than 2 usable rows
            // drops that column from the dict.
            if (!is_none(val)) set_item(rel, label, to_float(val));
        }
        if (length(rel) > 0) set_item(a.cat_rel_by_target, tgt, rel);
    }
}

void run_target_statistics(Analysis& a) {
    const Py_ssize_t n_targets = length(a.target_cols);
    if (n_targets == 0) return;
    // With one target, its statistics go straight into target_diag beside its name; with several,
    // each goes under per_target, keyed by target name.
    if (n_targets == 1) {
        py::object name = item(a.target_cols, integer(0));
        py::object y = a.column(name);
        py::object yv = py::getattr(a.to_numeric(y), "values"_t);
        a.target_diag["name"_t] = name;
        target_statistics(a, yv, a.target_diag);
        return;
    }
    py::dict per_t;
    for (py::handle tgt : a.target_cols) {
        // pd.to_numeric(df[tgt], errors="coerce").values
        py::object to_numeric = a.pd_attr("to_numeric"_t);
        py::object yv = py::getattr(coerce_numeric(to_numeric, a.column(tgt)), "values"_t);
        py::dict entry;
        target_statistics(a, yv, entry);
        set_item(per_t, tgt, entry);
    }
    a.target_diag["per_target"_t] = per_t;
}

void add_relevance_methods(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    py::object series = t("Series");
    // Annotates y and x_cat as Series and the return as an optional float.
    add_method(ns, correlation_ratio_decl, cls,
               ordered_dict({{"y", series},
                             {"x_cat", series},
                             {"return", t.optional(t("float"))}}));
}

}  // namespace corvane::engine
