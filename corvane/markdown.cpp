// EdaReport.to_markdown: the report as a Markdown document. Every value goes
// through the interpreter's own operations (format, float, len, slicing,
// sorting), so the text is the one the interpreter's formatting gives.
#include "markdown.h"

#include <initializer_list>
#include <utility>

namespace corvane {
namespace {

// The document's lines, each made of pieces that follow each other directly.
// Pieces stay Python text so that any label the interpreter can hold (lone
// surrogates included) passes through unchanged.
class Document {
public:
    // lines_ starts as an empty Python list of str lines.
    Document() : lines_(steal_or_throw(PyList_New(0))) {}
    void add(std::initializer_list<py::handle> pieces) {
        // A fixed array bounds a line at 16 pieces; the longest lines below have 9.
        PyObject* items[16];
        if (pieces.size() > std::size(items)) raise(PyExc_SystemError, "corvane: a document line has too many pieces");
        size_t n = 0;
        for (py::handle piece : pieces) items[n++] = piece.ptr();
        // The pieces are joined with no separator, so each must be a str; only raw pointers are
        // held, which stay valid while the initializer list lives.
        append(steal_or_throw(_PyUnicode_JoinArray(""_t.ptr(), items, static_cast<Py_ssize_t>(n))));
    }
    // An empty line becomes a blank line once text() joins with newlines.
    void blank() { append(""_t); }
    // Lines are joined by "\n" with none after the last, so the document ends without a newline.
    py::str text() const {
        return py::reinterpret_steal<py::str>(steal_or_throw(PyUnicode_Join("\n"_t.ptr(), lines_.ptr())).release());
    }

private:
    void append(py::handle line) {
        // The list takes its own reference; the caller keeps ownership of line.
        if (PyList_Append(lines_.ptr(), line.ptr()) < 0) throw py::error_already_set();
    }
    py::object lines_;
};

py::object na() { return py::reinterpret_borrow<py::object>("NA"_t); }

// `value or {}`
py::object or_empty_dict(py::object value) { return truthy(value) ? value : py::dict(); }

// "size_adequacy" -> "Size Adequacy": replace, then title, then formatted as
// any other piece (title may give something other than text).
py::str label(py::handle component) {
    return format(call_method(call_method(component, "replace"_t, "_"_t, " "_t), "title"_t), ""_t);
}

class Renderer {
public:
    // Only references are kept, so call and both handles must outlive the renderer, as they do
    // while to_markdown runs.
    Renderer(Call& call, py::handle max_mi, py::handle max_cat) : call_(call), max_mi_(max_mi), max_cat_(max_cat) {}

    py::str render() {
        // Each section but the last ends with a blank line, so sections come out separated and the
        // document has no trailing blank line.
        title();
        schema();
        missingness();
        distributions();
        relationships();
        time_series();
        target();
        score_breakdown();
        recommendations();
        return doc_.text();
    }

private:
    Call& call_;
    py::handle max_mi_, max_cat_;
    Document doc_;

    // Read from self on every call; a field used twice is fetched twice.
    py::object field(py::handle name) const { return py::getattr(call_.self(), name); }

    // A float instance (subclasses included) for which numpy's isnan holds.
    bool is_float_nan(py::handle x) const {
        // Only float instances reach numpy's isnan, so an int or a str is never treated as NA
        // here.
        return py::isinstance(x, reinterpret_cast<PyObject*>(&PyFloat_Type)) &&
               truthy(invoke(call_.global_attr("np"_t, "isnan"_t), x));
    }

    // The document's pct: a share as percent text; float conversion errors
    // reach the caller.
    py::object percent_text(py::handle x) const {
        if (is_none(x) || is_float_nan(x)) return na();
        // For a share of 0.1234, 12.34 formatted with ".1f" gives "12.3%".
        double share = PyFloat_AS_DOUBLE(to_float(x).ptr());
        return concat(format(py::float_(share * 100.0), ".1f"_t), "%"_t);
    }

    // The document's fmt: a value as plain text; an ordinary exception gives
    // "NA".
    py::object fmt(py::handle x) const {
        if (is_none(x)) return na();
        // None is tested outside the guard; only the NaN test and the formatting are guarded.
        return guarded([&]() -> py::object { return is_float_nan(x) ? na() : format(x, ""_t); }, na);
    }

    void title() {
        doc_.add({"# EDA & DNN Suitability: **"_t, format(field("suitability_score"_t), ""_t), "/100**"_t});
        if (truthy(field("suitability_score_by_target"_t))) {
            doc_.blank();
            doc_.add({"### Per-Target Suitability"_t});
            for (py::handle item : items(field("suitability_score_by_target"_t))) {
                auto [name, score] = unpack_pair(item);
                doc_.add({"- "_t, format(name, ""_t), ": **"_t, format(score, ""_t), "/100**"_t});
            }
        }
        doc_.blank();
    }

    // A missing key counts as an empty list, giving "0".
    static py::str column_count(py::handle schema, py::handle key) {
        return format(integer(length(get(schema, key, py::list()))));
    }

    void schema() {
        py::object sch = field("schema"_t);
        py::object ratio = get(sch, "feature_to_row_ratio"_t);
        py::object number_types = py::make_tuple(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                                 py::handle(reinterpret_cast<PyObject*>(&PyFloat_Type)));
        // bool is a subclass of int, so True passes this test and shows as "1.000"; anything else,
        // None included, shows "NA".
        py::object ratio_text = py::isinstance(ratio, number_types) ? format(ratio, ".3f"_t) : na();
        doc_.add({"## Schema"_t});
        doc_.add({"- Rows: **"_t, format(get(sch, "n_rows"_t, "NA"_t), ""_t), "**, Cols: **"_t,
                  format(get(sch, "n_cols"_t, "NA"_t), ""_t), "**, Feature:Row ratio: **"_t, ratio_text, "**"_t});
        doc_.add({"- Numeric: "_t, column_count(sch, "numeric_cols"_t), ", Categorical: "_t,
                  column_count(sch, "categorical_cols"_t), ", Datetime: "_t, column_count(sch, "datetime_cols"_t),
                  ", Bool: "_t, column_count(sch, "bool_cols"_t)});
        // At most the first ten constant columns, shown as the repr of the sliced list.
        doc_.add({"- Constant cols: "_t, format(slice_to(get(sch, "constant_cols"_t, py::list()), py::int_(10)), ""_t)});
        doc_.add({"- Duplicate column examples: "_t, format(get(sch, "duplicate_cols_examples"_t, py::list()), ""_t)});
        doc_.blank();
    }

    void missingness() {
        py::object miss = field("missingness"_t);
        doc_.add({"## Missingness"_t});
        doc_.add({"- Total missing: **"_t, percent_text(get(miss, "total_missing_share"_t)), "**"_t});
        doc_.add({"- Rows with any missing: **"_t, percent_text(get(miss, "rows_with_any_missing_share"_t)), "**"_t});
        doc_.add({"- Top missing by column:"_t});
        // The default covers a missing key and or_empty_dict a stored None, so the sort always
        // gets a mapping.
        py::object by_column = or_empty_dict(get(miss, "by_column_missing_share"_t, py::dict()));
        // Columns ordered by share, largest first, cut to ten.
        for (py::handle item : slice_to(sorted_by_value_desc(by_column), py::int_(10))) {
            auto [column, share] = unpack_pair(item);
            doc_.add({"  - "_t, format(column, ""_t), ": "_t, percent_text(share)});
        }
        doc_.blank();
    }

    void distributions() {
        py::object dist = field("distributions"_t);
        doc_.add({"## Distributions & Outliers"_t});
        doc_.add({"- Outlier share (IQR rule, numeric): **"_t, percent_text(get(dist, "outlier_share_overall"_t)), "**"_t});
        doc_.add({"- Scale spread ratio (max range / min range): **"_t, fmt(get(dist, "scale_spread_ratio"_t)),
                  "**"_t});
        doc_.blank();
    }

    // Per target, its entries sorted by relevance and cut to `limit`.
    void relevance_lists(py::handle by_target, py::handle limit) {
        // Targets come in the mapping's order; within each, entries are sorted by relevance,
        // largest first, then cut to limit.
        for (py::handle item : items(by_target)) {
            auto [target, scores] = unpack_pair(item);
            doc_.add({"  - **"_t, format(target, ""_t), "**:"_t});
            for (py::handle entry : slice_to(sorted_by_value_desc(scores), limit)) {
                auto [feature, relevance] = unpack_pair(entry);
                doc_.add({"    - "_t, format(feature, ""_t), ": "_t, format(relevance, ".4f"_t)});
            }
        }
    }

    void relationships() {
        py::object rel = field("relationships"_t);
        doc_.add({"## Relationships"_t});
        doc_.add({"- Correlation method: **"_t, format(get(rel, "corr_method"_t, "NA"_t), ""_t), "**"_t});
        doc_.add({"- Proportion of strong correlations (|r|\u22650.95): **"_t,
                  percent_text(get(rel, "strong_corr_proportion_thr_0.95"_t)), "**"_t});
        py::object numeric = or_empty_dict(get(rel, "mutual_information_top_by_target"_t, py::dict()));
        // The flags are kept so that the fallback line appears only when both lists are empty.
        const bool has_numeric = truthy(numeric);
        if (has_numeric) {
            doc_.add({"- Top numeric feature relevance by target (MI/Spearman fallback):"_t});
            relevance_lists(numeric, max_mi_);
        }
        py::object categorical = or_empty_dict(get(rel, "cat_corr_ratio_top_by_target"_t, py::dict()));
        const bool has_categorical = truthy(categorical);
        if (has_categorical) {
            doc_.add({"- Top categorical feature correlation ratio (\u03b7\u00b2) by target:"_t});
            relevance_lists(categorical, max_cat_);
        }
        if (!has_numeric && !has_categorical)
            doc_.add({"- Relationships to target: (not available or no applicable features)"_t});
        doc_.blank();
    }

    void time_series() {
        // When time_series is falsy, the heading and lines are skipped but the blank line still
        // follows.
        py::object ts = or_empty_dict(field("time_series"_t));
        if (truthy(ts)) {
            doc_.add({"## Time Series (diagnostics only; no data modification)"_t});
            doc_.add({"- Inferred freq: **"_t, fmt(get(ts, "freq_inferred"_t)), "**, Irregular share: **"_t,
                      percent_text(get(ts, "irregular_share"_t)), "**, Missing timeline share: **"_t,
                      percent_text(get(ts, "missing_ts_share"_t)), "**"_t});
            doc_.add({"- Enough history: **"_t, format(get(ts, "enough_history"_t, "NA"_t), ""_t),
                      "**, Unique periods: **"_t, fmt(get(ts, "unique_periods"_t)), "**"_t});
            py::object per_target = get(ts, "per_target"_t);
            if (truthy(per_target)) {
                doc_.add({"- Per-target ADF p-values (stationarity):"_t});
                for (py::handle item : items(per_target)) {
                    auto [name, entry] = unpack_pair(item);
                    doc_.add({"  - "_t, format(name, ""_t), ": "_t, fmt(get(entry, "adfuller_pvalue"_t))});
                }
            }
        }
        doc_.blank();
    }

    void target() {
        py::object tgt = or_empty_dict(field("target"_t));
        py::handle per_target_key = "per_target"_t;
        // A per_target key takes precedence, and the flat target fields are then ignored even when
        // present.
        if (contains(tgt, per_target_key)) {
            doc_.add({"## Target (regression) \u2014 per target"_t});
            for (py::handle entry : items(item(tgt, per_target_key))) {
                auto [name, stats] = unpack_pair(entry);
                doc_.add({"- **"_t, format(name, ""_t), "**: Skew **"_t, fmt(get(stats, "skew"_t)),
                          "**, Kurtosis **"_t, fmt(get(stats, "kurtosis"_t)), "**, Zero share **"_t,
                          percent_text(get(stats, "zero_share"_t)), "**"_t});
            }
        } else if (truthy(tgt)) {
            doc_.add({"## Target (regression)"_t});
            doc_.add({"- Name: **"_t, fmt(get(tgt, "name"_t)), "**; Skew: **"_t, fmt(get(tgt, "skew"_t)),
                      "**, Kurtosis: **"_t, fmt(get(tgt, "kurtosis"_t)), "**, Zero share: **"_t,
                      percent_text(get(tgt, "zero_share"_t)), "**"_t});
        }
        doc_.blank();
    }

    // One "<prefix>Label: **0.83**" line per component, in stored order.
    void component_lines(py::handle components, py::handle prefix) {
        for (py::handle item : items(components)) {
            auto [name, value] = unpack_pair(item);
            // Each value goes through float before ".2f", so 0.834 shows as "0.83".
            doc_.add({prefix, label(name), ": **"_t, format(to_float(value), ".2f"_t), "**"_t});
        }
    }

    void score_breakdown() {
        doc_.add({"## Score Breakdown (0\u20131 weight components)"_t});
        // asdict(self.score_breakdown): asdict is read before the field
        py::object asdict = call_.global("asdict"_t);
        // asdict turns the dataclass into a dict in field order, which sets the order of the
        // lines.
        component_lines(invoke(asdict, field("score_breakdown"_t)), "- "_t);
        if (truthy(field("score_breakdown_by_target"_t))) {
            doc_.blank();
            doc_.add({"### Per-Target Score Breakdown (0\u20131)"_t});
            for (py::handle item : items(field("score_breakdown_by_target"_t))) {
                auto [name, components] = unpack_pair(item);
                doc_.add({"- **"_t, format(name, ""_t), "**:"_t});
                // The nested lines are indented under the target's own line.
                component_lines(components, "  - "_t);
            }
        }
        doc_.blank();
    }

    void recommendations() {
        doc_.add({"## Recommendations"_t});
        if (truthy(field("recommendations"_t))) {
            // Each recommendation is read in iteration order and becomes one bullet.
            for (py::handle advice : field("recommendations"_t)) doc_.add({"- "_t, format(advice, ""_t)});
        } else {
            // With no recommendations, this fixed line stands in.
            doc_.add({"- Looks good. Standardize numeric features and proceed with DNN."_t});
        }
    }
};

// Arguments 1 and 2 are max_mi and max_cat, in the order to_markdown_decl lists them.
py::object to_markdown(Call& call) { return Renderer(call, call.arg(1), call.arg(2)).render(); }

const FunctionDecl to_markdown_decl{
    "to_markdown", {{"self"}, {"max_mi", ParamKind::keyword_only}, {"max_cat", ParamKind::keyword_only}}, to_markdown};

// self.eda_report_and_score(df, **kwargs).to_markdown()
py::object eda_md(Call& call) {
    // to_markdown is called with no arguments, so max_mi and max_cat keep their defaults of 15.
    return call_method(call.forward("eda_report_and_score"_t, call.arg(1)), "to_markdown"_t);
}

// print(self.eda_md(df, **kwargs))
py::object eda_print(Call& call) {
    // Python evaluates print before its argument, so a failed lookup raises before any report is
    // computed.
    py::object print = call.global("print"_t);  // looked up before the document is made
    invoke(print, call.forward("eda_md"_t, call.arg(1)));
    // Returns None, as the print call it stands for does.
    return py::none();
}

const FunctionDecl eda_md_decl{
    "eda_md", {{"self"}, {"df"}, {"kwargs", ParamKind::var_keyword}}, eda_md, "Return a Markdown EDA summary string.", true};
const FunctionDecl eda_print_decl{"eda_print",
                                  {{"self"}, {"df"}, {"kwargs", ParamKind::var_keyword}},
                                  eda_print,
                                  "Print a readable EDA summary to stdout.", true};

}  // namespace

// The annotation names are resolved through the class's globals, so df is annotated with whatever
// DataFrame is there.
void add_markdown_entry_methods(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    py::object frame = t("DataFrame");
    add_method(ns, eda_md_decl, cls, ordered_dict({{"df", frame}, {"return", t("str")}}));
    add_method(ns, eda_print_decl, cls, ordered_dict({{"df", frame}, {"return", py::none()}}));
}

void add_markdown_method(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    py::object int_type = t("int");
    // Both limits default to 15 and are keyword-only, as to_markdown_decl declares.
    add_method(ns, to_markdown_decl, cls,
               ordered_dict({{"max_mi", int_type}, {"max_cat", int_type}, {"return", t("str")}}),
               ordered_dict({{"max_mi", py::int_(15)}, {"max_cat", py::int_(15)}}));
}

}  // namespace corvane
