// EDA.eda_report_and_score and EDA.eda: the engine's entry, its input check
// and target normalisation, and the order of the stages.
#include "analysis.h"

#include <tuple>

namespace corvane::engine {

// Reads pd from module globals, then api and types, so a rebound pd is seen on every call.
py::object pandas_type_test(const Call& call, py::handle name) {
    return py::getattr(py::getattr(call.global_attr("pd"_t, "api"_t), "types"_t), name);
}

py::object coerce_numeric(py::handle to_numeric, py::handle x) {
    return to_numeric(x, py::arg("errors") = "coerce");
}

// Passes the builtin float type itself, not a global lookup, so rebinding float in the module has
// no effect here.
py::object astype_float(py::handle x) {
    return call_method(x, "astype"_t, py::handle(reinterpret_cast<PyObject*>(&PyFloat_Type)));
}

void run_input_check(Analysis& a) {
    // Raised without a message, whatever the interpreter's optimisation level.
    if (!py::isinstance(a.df, a.pd_attr("DataFrame"_t))) {
        // A bare AssertionError, as from an assert without a message. A df that is not a DataFrame
        // instance stops the call before any stage runs.
        PyErr_SetNone(PyExc_AssertionError);
        throw py::error_already_set();
    }
    // The two shape values are stored as given, not converted.
    std::tie(a.n_rows, a.n_cols) = unpack_pair(py::getattr(a.df, "shape"_t));

    py::handle target = a.opt.target;
    // None leaves target_cols empty, which later stages read as no targets.
    if (is_none(target)) return;
    // A single string becomes a target only if it is a column label. An absent name gives no
    // targets rather than an error.
    if (py::isinstance(target, reinterpret_cast<PyObject*>(&PyUnicode_Type))) {
        if (contains(a.columns(), target)) append(a.target_cols, target);
        return;
    }
    // Subclasses of list, tuple and set also pass isinstance. Targets from a set follow its
    // iteration order.
    PyObject* collections[] = {reinterpret_cast<PyObject*>(&PyList_Type), reinterpret_cast<PyObject*>(&PyTuple_Type),
                               reinterpret_cast<PyObject*>(&PySet_Type)};
    for (PyObject* type : collections) {
        if (!py::isinstance(target, type)) continue;
        // Names that are not columns are dropped; the labels are read afresh
        // for each test.
        for (py::handle name : to_list(target))
            if (contains(a.columns(), name)) append(a.target_cols, name);
        return;
    }
    // Any other type, such as a dict or a Series, raises TypeError.
    raise(PyExc_TypeError, "target must be None, str, or list/tuple/set of str");
}

namespace {

py::object eda_report_and_score(Call& call) {
    // Argument slots 2 to 7 hold the keyword-only options in declaration order, so the field order
    // of Options must match entry_decl's parameter list.
    Analysis a(call, call.arg(1),
               Options{call.arg(2), call.arg(3), call.arg(4), call.arg(5), call.arg(6), call.arg(7)});
    // Each stage reads fields the earlier ones set: for example, leakage needs target_cols from
    // the input check, and assembly reads everything.
    run_input_check(a);              // frame check, targets
    run_profile(a);                  // column classes, schema, missingness, constant + duplicate columns
    run_rare_levels(a);              // rare-level shares
    run_numeric_summaries(a);        // numeric summaries, outliers, scale spread
    run_correlation(a);              // correlation matrix, strong pairs
    run_numeric_relevance(a);        // mutual information / Spearman per target
    run_categorical_relevance(a);    // correlation ratio per target
    run_target_statistics(a);        // target statistics
    run_timeseries(a);               // time index and time-series diagnostics
    run_leakage(a);                  // leakage hints per target
    run_component_scores(a);         // the ten target-independent components
    run_breakdowns(a);               // breakdowns and 0-100 scores
    run_recommendations(a);          // recommendations
    return run_assembly(a);          // the report
}

// eda adds no checks of its own; it hands df to eda_report_and_score through forward.
py::object eda(Call& call) { return call.forward("eda_report_and_score"_t, call.arg(1)); }

constexpr const char* entry_doc =
    "\n"
    "        Regression-only EDA with a 0\u2013100 DNN suitability score.\n"
    "        - Targets can be: None, a single column name, or a list of column names.\n"
    "        - Features may be numeric and/or categorical (target must be numeric).\n"
    "        - Numeric\u2194target relevance: mutual_info_regression (if available) else Spearman |\u03c1|.\n"
    "        - Categorical\u2194target relevance: correlation ratio (\u03b7\u00b2) (no extra deps).\n"
    "        - Time-series diagnostics are read-only (no feature engineering).\n"
    "        ";

// With the options keyword_only, only self and df can be passed by position.
const FunctionDecl entry_decl{"eda_report_and_score",
                              {{"self"},
                               {"df"},
                               {"target", ParamKind::keyword_only},
                               {"datetime_col", ParamKind::keyword_only},
                               {"freq", ParamKind::keyword_only},
                               {"max_mi_features", ParamKind::keyword_only},
                               {"max_cat_features", ParamKind::keyword_only},
                               {"corr_method", ParamKind::keyword_only}},
                              eda_report_and_score,
                              entry_doc, true};

const FunctionDecl eda_decl{"eda",
                            {{"self"}, {"df"}, {"kwargs", ParamKind::var_keyword}},
                            eda,
                            "Shorthand for eda_report_and_score(...), regression-only; supports multi-target.", true};

}  // namespace

void add_entry_methods(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    py::object text = t("str");
    py::object optional_text = t.optional(text);
    py::object targets = t.optional(t.union_of(text, t.list(text)));
    // The defaults are max_mi_features 60, max_cat_features 80, corr_method "spearman", and None
    // for the rest. Their keys must name keyword_only parameters of entry_decl.
    add_method(ns, entry_decl, cls,
               ordered_dict({{"df", t("DataFrame")},
                             {"target", targets},
                             {"datetime_col", optional_text},
                             {"freq", optional_text},
                             {"max_mi_features", t("int")},
                             {"max_cat_features", t("int")},
                             {"corr_method", text},
                             {"return", t("EdaReport")}}),
               ordered_dict({{"target", py::none()},
                             {"datetime_col", py::none()},
                             {"freq", py::none()},
                             {"max_mi_features", py::int_(60)},
                             {"max_cat_features", py::int_(80)},
                             {"corr_method", py::str("spearman")}}));
    // eda gets annotations for df and return only, and no defaults.
    add_method(ns, eda_decl, cls, ordered_dict({{"df", t("DataFrame")}, {"return", t("EdaReport")}}));
}

}  // namespace corvane::engine
