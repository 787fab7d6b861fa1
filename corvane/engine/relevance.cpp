// Relevance of the features to each numeric target (mutual information with
// an absolute-Spearman fallback; the correlation ratio of the categorical
// columns, EDA._correlation_ratio_num_cat) and the target statistics.
#include "analysis.h"

namespace corvane::engine {
namespace {

// The relevance of the selected features to one target: mutual information,
// else absolute Spearman correlations.
py::dict numeric_relevance(Analysis& a, py::handle nums_for_X, py::handle y) {
    py::object Xs = py::reinterpret_borrow<py::object>(nums_for_X), ys = py::reinterpret_borrow<py::object>(y);
    if (length(Xs) > 8000) {
        Xs = Xs.attr("sample")(8000, py::arg("random_state") = 0);
        ys = item(py::getattr(y, "loc"_t), py::getattr(Xs, "index"_t));
    }
    py::object k = a.bi_min(a.opt.max_mi_features, item(py::getattr(Xs, "shape"_t), integer(1)));
    py::list cols = to_list(slice_to(to_list(py::getattr(Xs, "columns"_t)), k));

    py::dict rel;
    py::object mi_reg = a.global("_mi_reg"_t);
    if (!is_none(mi_reg)) {
        rel = guarded(
            [&]() {
                py::object mi_vals = mi_reg(item(Xs, cols), ys, py::arg("discrete_features") = false);
                py::dict values;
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
    if (length(rel) == 0) {
        // One guard around the whole loop: what was stored before an
        // exception stays.
        guarded(
            [&]() {
                for (py::handle label : cols) {
                    py::object xv = py::getattr(a.to_numeric(item(Xs, label)), "values"_t);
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
    py::object np = a.np();
    py::object filled = invoke(py::getattr(np, "nan_to_num"_t), yv);
    py::object zeros = steal_or_throw(PyObject_RichCompare(filled.ptr(), number(0.0).ptr(), Py_EQ));
    return to_float(invoke(py::getattr(np, "mean"_t), zeros));
}

// skew, kurtosis and zero share of one target, into `out` in that order.
void target_statistics(Analysis& a, py::handle tgt, py::dict out) {
    py::object yv = py::getattr(a.to_numeric(a.column(tgt)), "values"_t);
    out["skew"_t] = call_method(a.self, "_safe_skew"_t, yv);
    out["kurtosis"_t] = call_method(a.self, "_safe_kurtosis"_t, yv);
    out["zero_share"_t] = zero_share(a, yv);
}

// ---- the correlation ratio --------------------------------------------------

py::object correlation_ratio_num_cat(Call& call) {
    return guarded(
        [&]() -> py::object {
            py::object pd = call.global("pd"_t);
            py::object yv = coerce_numeric(pd, call.arg(1));
            py::object gv = call_method(call.arg(2), "astype"_t, "category"_t);
            py::object valid = invert(bit_or(call_method(yv, "isna"_t), call_method(gv, "isna"_t)));
            yv = item(yv, valid);
            gv = item(gv, valid);
            if (lt(py::getattr(yv, "size"_t), integer(2))) return py::none();
            py::object mu = to_float(call_method(yv, "mean"_t));

            py::dict columns;
            columns["y"_t] = call_method(yv, "to_numpy"_t);
            columns["g"_t] = call_method(gv, "to_numpy"_t);
            py::object df_tmp = invoke(py::getattr(pd, "DataFrame"_t), columns);

            py::object ss_between = number(0.0);
            py::object two = integer(2);
            py::object groups = item(call_method(df_tmp, "groupby"_t, "g"_t), "y"_t);
            for (py::handle entry : groups) {
                auto [key, grp] = unpack_pair(entry);
                py::object n_g = py::getattr(grp, "size"_t);
                py::object deviation = sub(to_float(call_method(grp, "mean"_t)), mu);
                ss_between = add(ss_between, mul(n_g, power(deviation, two)));
            }
            py::object ss_total = to_float(call_method(power(sub(item(df_tmp, "y"_t), mu), two), "sum"_t));
            if (eq(ss_total, number(0.0))) return number(0.0);
            return to_float(truediv(ss_between, ss_total));
        },
        []() -> py::object { return py::none(); });
}

const FunctionSpec correlation_ratio_spec{"_correlation_ratio_num_cat",
                                          {{"self"}, {"y"}, {"x_cat"}},
                                          correlation_ratio_num_cat,
                                          "Correlation ratio \u03b7\u00b2 for numeric y and categorical x.", true};

}  // namespace

void run_numeric_relevance(Analysis& a) {
    if (length(a.target_cols) == 0) return;
    py::object without_targets = a.df.attr("drop")(py::arg("columns") = a.target_cols, py::arg("errors") = "ignore");
    py::list numbers;
    append(numbers, py::getattr(a.np(), "number"_t));
    py::object nums_for_X = without_targets.attr("select_dtypes")(py::arg("include") = numbers);
    if (truthy(py::getattr(nums_for_X, "empty"_t))) return;
    for (py::handle tgt : a.target_cols) {
        py::object y = a.column(tgt);
        if (!truthy(a.is_numeric_dtype(y))) continue;
        py::dict rel = numeric_relevance(a, nums_for_X, y);
        if (length(rel) > 0) set_item(a.num_rel_by_target, tgt, rel);
    }
}

void run_categorical_relevance(Analysis& a) {
    if (length(a.target_cols) == 0 || length(a.cat_cols) == 0) return;
    py::object m = a.bi_min(a.opt.max_cat_features, integer(length(a.cat_cols)));
    py::object cat_subset = slice_to(a.cat_cols, m);
    for (py::handle tgt : a.target_cols) {
        py::object y = a.column(tgt);
        if (!truthy(a.is_numeric_dtype(y))) continue;
        py::dict rel;
        for (py::handle label : cat_subset) {
            py::object val = call_method(a.self, "_correlation_ratio_num_cat"_t, y, a.column(label));
            if (!is_none(val)) set_item(rel, label, to_float(val));
        }
        if (length(rel) > 0) set_item(a.cat_rel_by_target, tgt, rel);
    }
}

void run_target_statistics(Analysis& a) {
    const Py_ssize_t n_targets = length(a.target_cols);
    if (n_targets == 0) return;
    if (n_targets == 1) {
        py::object name = item(a.target_cols, integer(0));
        a.target_diag["name"_t] = name;
        target_statistics(a, name, a.target_diag);
        return;
    }
    py::dict per_t;
    for (py::handle tgt : a.target_cols) {
        py::dict entry;
        target_statistics(a, tgt, entry);
        set_item(per_t, tgt, entry);
    }
    a.target_diag["per_target"_t] = per_t;
}

void add_relevance_methods(py::dict ns, const ClassContext& cls) {
    py::object series = annotation(cls, "Series");
    add_method(ns, correlation_ratio_spec, cls,
               ordered_dict({{"y", series},
                             {"x_cat", series},
                             {"return", annotation(cls, "Optional")[annotation(cls, "float")]}}));
}

}  // namespace corvane::engine
