// Leakage hints: per target, features whose name looks like a target, numeric
// features almost perfectly correlated with it, and exact copies of it
// (EDA._leakage_hints_per_target), with a score in [0, 1] and the reasons.
#include "analysis.h"

namespace corvane::engine {
namespace {

// The text form of a list: str(list).
py::object list_text(py::handle list) { return format(list, ""_t); }

py::object leakage_hints_per_target(Call& call) {
    py::handle self = call.self(), df_X = call.arg(1), y = call.arg(2);
    py::list reasons;
    // The score starts at 1 and each finding subtracts from it. Each target-like name takes 0.15,
    // strong correlation 0.35, and identical columns 0.5. Three names plus both checks give 1 -
    // 0.45 - 0.35 - 0.5 = -0.3 before _pct.
    double score = 1.0;
    // re.compile(r"...", re.I)
    py::object compile = call.global_attr("re"_t, "compile"_t);
    // The pattern ignores case and search matches anywhere in the name, so "Target" or
    // "my_label_col" count.
    py::object pattern = invoke(compile, "(target|label|y_true|ground[_\\-]?truth)"_t, call.global_attr("re"_t, "I"_t));

    for (py::handle label : py::getattr(df_X, "columns"_t)) {
        // pattern.search(str(c)): the method before the label's text
        py::object search = py::getattr(pattern, "search"_t);
        if (truthy(invoke(search, py::str(label)))) {
            append(reasons, concat(concat("Column name '"_t, format(label, ""_t)), "' looks target-like."_t));
            score -= 0.15;
        }
    }

    // Each check is guarded: an exception drops only that check's reason and penalty, and the next
    // check still runs.
    guarded(
        [&]() {
            // df_X.select_dtypes(include=[np.number])
            py::object select_dtypes = py::getattr(df_X, "select_dtypes"_t);
            py::list numbers;
            append(numbers, call.global_attr("np"_t, "number"_t));
            py::object numeric = select_dtypes(py::arg("include") = numbers);
            if (truthy(py::getattr(numeric, "empty"_t))) return;
            // A non-numeric target skips the correlation check; pd is read from globals again
            // here.
            if (!truthy(invoke(pandas_type_test(call, "is_numeric_dtype"_t), y))) return;
            py::object corrs = call_method(numeric.attr("corrwith")(y, py::arg("method") = "pearson"), "abs"_t);
            py::object strong = rich_compare(corrs, number(0.99), Py_GE);
            // Keeps columns with absolute Pearson correlation at or above 0.99. NaN correlations
            // compare false and are left out. Only the first five names go into the reason.
            py::object hits = call_method(py::getattr(item(corrs, strong), "index"_t), "tolist"_t);
            if (length(hits) > 0) {
                append(reasons, concat("Columns with |r|\u22650.99 to target: "_t, list_text(slice_to(hits, 5))));
                score -= 0.35;
            }
        },
        []() {});

    guarded(
        [&]() {
            py::list identical;
            // pandas' equals treats NaNs in the same positions as equal, so a copy with the same
            // gaps counts.
            for (py::handle label : py::getattr(df_X, "columns"_t))
                if (truthy(call_method(item(df_X, label), "equals"_t, y))) append(identical, label);
            if (length(identical) > 0) {
                append(reasons, concat("Columns identical to target: "_t, list_text(slice_to(identical, 3))));
                score -= 0.5;
            }
        },
        []() {});

    // _pct is looked up on self at the call, so a subclass can change the scaling.
    return py::make_tuple(call_method(self, "_pct"_t, number(score)), reasons);
}

const FunctionDecl leakage_hints_decl{"_leakage_hints_per_target",
                                      {{"self"}, {"df_X"}, {"y"}},
                                      leakage_hints_per_target,
                                      "Leakage score (1=good) and reasons for a single target.", true};

}  // namespace

void run_leakage(Analysis& a) {
    // Without targets both leakage dicts stay empty.
    if (length(a.target_cols) == 0) return;
    // errors="ignore" means a missing label does not raise. With several targets, each is checked
    // against features that exclude all of them.
    py::object X_for_leak = a.df.attr("drop")(py::arg("columns") = a.target_cols, py::arg("errors") = "ignore");
    for (py::handle tgt : a.target_cols) {
        // self._leakage_hints_per_target(X_for_leak, df[tgt]): the method first
        py::object hints = a.method("_leakage_hints_per_target"_t);
        // The method is fetched before df[tgt] is taken, the interpreter's order for a callee and
        // its argument.
        auto [score, reasons] = unpack_pair(invoke(hints, X_for_leak, a.column(tgt)));
        set_item(a.leakage_scores, tgt, score);
        // The score is stored for every target; reasons only when the list is non-empty.
        if (truthy(reasons)) set_item(a.leakage_reasons_all, tgt, reasons);
    }
}

void add_leakage_methods(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    add_method(ns, leakage_hints_decl, cls,
               ordered_dict({{"df_X", t("DataFrame")},
                             {"y", t("Series")},
                             {"return", t.tuple(t("float"), t.list(t("str")))}}));
}

}  // namespace corvane::engine
