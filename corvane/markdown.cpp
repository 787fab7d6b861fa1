// EdaReport.to_markdown: the report as a Markdown document. Every value goes
// through the interpreter's own operations (format, float, len, slicing,
// sorting), so the text is the one the interpreter's formatting gives.
#include "module.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace corvane {
namespace {

// The document's lines, each made of pieces that follow each other directly.
// Pieces stay Python text so that any label the interpreter can hold (lone
// surrogates included) passes through unchanged.
class Document {
public:
    void add(std::initializer_list<py::handle> pieces) {
        py::list parts;
        for (py::handle piece : pieces) parts.append(piece);
        lines_.append(steal_or_throw(PyUnicode_Join(py::str("").ptr(), parts.ptr())));
    }
    void blank() { lines_.append(py::str("")); }
    py::str text() const {
        return py::reinterpret_steal<py::str>(steal_or_throw(PyUnicode_Join(py::str("\n").ptr(), lines_.ptr())).release());
    }

private:
    py::list lines_;
};

py::str lit(const char* utf8) { return py::str(utf8); }
py::str na() { return lit("NA"); }

// mapping.get(key, default)
py::object get(py::handle mapping, const char* key, py::handle dflt = py::none()) {
    return mapping.attr("get")(py::str(key), dflt);
}

// `value or {}`
py::object or_empty_dict(py::object value) { return truthy(value) ? value : py::dict(); }

py::object as_float(py::handle x) { return steal_or_throw(PyNumber_Float(x.ptr())); }

py::str concat(py::handle a, py::handle b) {
    return py::reinterpret_steal<py::str>(steal_or_throw(PyUnicode_Concat(a.ptr(), b.ptr())).release());
}

// `a, b = item`, with the interpreter's errors for other shapes.
std::pair<py::object, py::object> unpack_pair(py::handle item) {
    if (PyTuple_CheckExact(item.ptr()) && PyTuple_GET_SIZE(item.ptr()) == 2)
        return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 0)),
                py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(item.ptr(), 1))};
    PyObject* it = PyObject_GetIter(item.ptr());
    if (it == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(item.ptr())->tp_iter == nullptr &&
            !PySequence_Check(item.ptr())) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(item.ptr())->tp_name);
        }
        throw py::error_already_set();
    }
    py::object iterator = py::reinterpret_steal<py::object>(it);
    py::object values[2];
    for (int got = 0; got < 2; ++got) {
        PyObject* v = PyIter_Next(it);
        if (v == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            raise(PyExc_ValueError, py::str("not enough values to unpack (expected 2, got {})").format(got));
        }
        values[got] = py::reinterpret_steal<py::object>(v);
    }
    PyObject* extra = PyIter_Next(it);
    if (extra != nullptr) {
        Py_DECREF(extra);
        raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return {std::move(values[0]), std::move(values[1])};
}

// The key of the three sorts: the second element of a key and value pair.
PyObject* value_of_pair(PyObject*, PyObject* pair) {
    PyObject* one = PyLong_FromLong(1);
    if (one == nullptr) return nullptr;
    PyObject* value = PyObject_GetItem(pair, one);
    Py_DECREF(one);
    return value;
}

PyMethodDef value_of_pair_def{"value_of_pair", value_of_pair, METH_O, nullptr};

// sorted(mapping.items(), key=value_of_pair, reverse=True): a new list, the
// largest value first, ties in stored order.
py::list sorted_by_value(py::handle mapping) {
    py::object key = steal_or_throw(PyCFunction_New(&value_of_pair_def, nullptr));
    py::list pairs = py::reinterpret_steal<py::list>(steal_or_throw(PySequence_List(mapping.attr("items")().ptr())).release());
    pairs.attr("sort")(py::arg("key") = key, py::arg("reverse") = true);
    return pairs;
}

// seq[:stop], as the interpreter slices (None, negatives, __index__).
py::object head(py::handle seq, py::handle stop) {
    py::object cut = steal_or_throw(PySlice_New(nullptr, stop.ptr(), nullptr));
    return steal_or_throw(PyObject_GetItem(seq.ptr(), cut.ptr()));
}

// "size_adequacy" -> "Size Adequacy": replace, then title.
py::object label(py::handle component) { return component.attr("replace")("_", " ").attr("title")(); }

class Renderer {
public:
    Renderer(Call& call, py::handle max_mi, py::handle max_cat) : call_(call), max_mi_(max_mi), max_cat_(max_cat) {}

    py::str render() {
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

    py::object field(const char* name) const { return call_.self().attr(name); }

    // A float instance (subclasses included) for which numpy's isnan holds.
    bool is_float_nan(py::handle x) const {
        return py::isinstance(x, reinterpret_cast<PyObject*>(&PyFloat_Type)) &&
               truthy(call_.global("np").attr("isnan")(x));
    }

    // Share to percent text; float conversion errors reach the caller.
    py::str pct(py::handle x) const {
        if (is_none(x) || is_float_nan(x)) return na();
        double share = PyFloat_AS_DOUBLE(as_float(x).ptr());
        return concat(format(py::float_(share * 100.0), ".1f"), lit("%"));
    }

    // Value to plain text; an ordinary exception gives "NA".
    py::str fmt(py::handle x) const {
        if (is_none(x)) return na();
        return guarded([&]() -> py::str { return is_float_nan(x) ? na() : format(x); }, []() { return na(); });
    }

    void title() {
        doc_.add({lit("# EDA & DNN Suitability: **"), format(field("suitability_score")), lit("/100**")});
        if (truthy(field("suitability_score_by_target"))) {
            doc_.blank();
            doc_.add({lit("### Per-Target Suitability")});
            for (py::handle item : field("suitability_score_by_target").attr("items")()) {
                auto [name, score] = unpack_pair(item);
                doc_.add({lit("- "), format(name), lit(": **"), format(score), lit("/100**")});
            }
        }
        doc_.blank();
    }

    static py::str column_count(py::handle schema, const char* key) {
        Py_ssize_t n = PyObject_Length(get(schema, key, py::list()).ptr());
        if (n < 0) throw py::error_already_set();
        return py::str(std::to_string(n));
    }

    void schema() {
        py::object sch = field("schema");
        py::object ratio = get(sch, "feature_to_row_ratio");
        py::object number_types = py::make_tuple(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                                 py::handle(reinterpret_cast<PyObject*>(&PyFloat_Type)));
        py::str ratio_text = py::isinstance(ratio, number_types) ? format(ratio, ".3f") : na();
        doc_.add({lit("## Schema")});
        doc_.add({lit("- Rows: **"), format(get(sch, "n_rows", na())), lit("**, Cols: **"),
                  format(get(sch, "n_cols", na())), lit("**, Feature:Row ratio: **"), ratio_text, lit("**")});
        doc_.add({lit("- Numeric: "), column_count(sch, "numeric_cols"), lit(", Categorical: "),
                  column_count(sch, "categorical_cols"), lit(", Datetime: "), column_count(sch, "datetime_cols"),
                  lit(", Bool: "), column_count(sch, "bool_cols")});
        doc_.add({lit("- Constant cols: "), format(head(get(sch, "constant_cols", py::list()), py::int_(10)))});
        doc_.add({lit("- Duplicate column examples: "), format(get(sch, "duplicate_cols_examples", py::list()))});
        doc_.blank();
    }

    void missingness() {
        py::object miss = field("missingness");
        doc_.add({lit("## Missingness")});
        doc_.add({lit("- Total missing: **"), pct(get(miss, "total_missing_share")), lit("**")});
        doc_.add({lit("- Rows with any missing: **"), pct(get(miss, "rows_with_any_missing_share")), lit("**")});
        doc_.add({lit("- Top missing by column:")});
        py::object by_column = or_empty_dict(get(miss, "by_column_missing_share", py::dict()));
        for (py::handle item : head(sorted_by_value(by_column), py::int_(10))) {
            auto [column, share] = unpack_pair(item);
            doc_.add({lit("  - "), format(column), lit(": "), pct(share)});
        }
        doc_.blank();
    }

    void distributions() {
        py::object dist = field("distributions");
        doc_.add({lit("## Distributions & Outliers")});
        doc_.add({lit("- Outlier share (IQR rule, numeric): **"), pct(get(dist, "outlier_share_overall")), lit("**")});
        doc_.add({lit("- Scale spread ratio (max range / min range): **"), fmt(get(dist, "scale_spread_ratio")),
                  lit("**")});
        doc_.blank();
    }

    // Per target, its entries sorted by relevance and cut to `limit`.
    void relevance_lists(py::handle by_target, py::handle limit) {
        for (py::handle item : by_target.attr("items")()) {
            auto [target, scores] = unpack_pair(item);
            doc_.add({lit("  - **"), format(target), lit("**:")});
            for (py::handle entry : head(sorted_by_value(scores), limit)) {
                auto [feature, relevance] = unpack_pair(entry);
                doc_.add({lit("    - "), format(feature), lit(": "), format(relevance, ".4f")});
            }
        }
    }

    void relationships() {
        py::object rel = field("relationships");
        doc_.add({lit("## Relationships")});
        doc_.add({lit("- Correlation method: **"), format(get(rel, "corr_method", na())), lit("**")});
        doc_.add({lit("- Proportion of strong correlations (|r|\u22650.95): **"),
                  pct(get(rel, "strong_corr_proportion_thr_0.95")), lit("**")});
        py::object numeric = or_empty_dict(get(rel, "mutual_information_top_by_target", py::dict()));
        const bool has_numeric = truthy(numeric);
        if (has_numeric) {
            doc_.add({lit("- Top numeric feature relevance by target (MI/Spearman fallback):")});
            relevance_lists(numeric, max_mi_);
        }
        py::object categorical = or_empty_dict(get(rel, "cat_corr_ratio_top_by_target", py::dict()));
        const bool has_categorical = truthy(categorical);
        if (has_categorical) {
            doc_.add({lit("- Top categorical feature correlation ratio (\u03b7\u00b2) by target:")});
            relevance_lists(categorical, max_cat_);
        }
        if (!has_numeric && !has_categorical)
            doc_.add({lit("- Relationships to target: (not available or no applicable features)")});
        doc_.blank();
    }

    void time_series() {
        py::object ts = or_empty_dict(field("time_series"));
        if (truthy(ts)) {
            doc_.add({lit("## Time Series (diagnostics only; no data modification)")});
            doc_.add({lit("- Inferred freq: **"), fmt(get(ts, "freq_inferred")), lit("**, Irregular share: **"),
                      pct(get(ts, "irregular_share")), lit("**, Missing timeline share: **"),
                      pct(get(ts, "missing_ts_share")), lit("**")});
            doc_.add({lit("- Enough history: **"), format(get(ts, "enough_history", na())),
                      lit("**, Unique periods: **"), fmt(get(ts, "unique_periods")), lit("**")});
            py::object per_target = get(ts, "per_target");
            if (truthy(per_target)) {
                doc_.add({lit("- Per-target ADF p-values (stationarity):")});
                for (py::handle item : per_target.attr("items")()) {
                    auto [name, entry] = unpack_pair(item);
                    doc_.add({lit("  - "), format(name), lit(": "), fmt(get(entry, "adfuller_pvalue"))});
                }
            }
        }
        doc_.blank();
    }

    void target() {
        py::object tgt = or_empty_dict(field("target"));
        py::str per_target_key("per_target");
        int has_per_target = PySequence_Contains(tgt.ptr(), per_target_key.ptr());
        if (has_per_target < 0) throw py::error_already_set();
        if (has_per_target) {
            doc_.add({lit("## Target (regression) \u2014 per target")});
            for (py::handle item : tgt[per_target_key].attr("items")()) {
                auto [name, stats] = unpack_pair(item);
                doc_.add({lit("- **"), format(name), lit("**: Skew **"), fmt(get(stats, "skew")),
                          lit("**, Kurtosis **"), fmt(get(stats, "kurtosis")), lit("**, Zero share **"),
                          pct(get(stats, "zero_share")), lit("**")});
            }
        } else if (truthy(tgt)) {
            doc_.add({lit("## Target (regression)")});
            doc_.add({lit("- Name: **"), fmt(get(tgt, "name")), lit("**; Skew: **"), fmt(get(tgt, "skew")),
                      lit("**, Kurtosis: **"), fmt(get(tgt, "kurtosis")), lit("**, Zero share: **"),
                      pct(get(tgt, "zero_share")), lit("**")});
        }
        doc_.blank();
    }

    // One "<prefix>Label: **0.83**" line per component, in stored order.
    void component_lines(py::handle components, const char* prefix) {
        for (py::handle item : components.attr("items")()) {
            auto [name, value] = unpack_pair(item);
            doc_.add({lit(prefix), label(name), lit(": **"), format(as_float(value), ".2f"), lit("**")});
        }
    }

    void score_breakdown() {
        doc_.add({lit("## Score Breakdown (0\u20131 weight components)")});
        component_lines(call_.global("asdict")(field("score_breakdown")), "- ");
        if (truthy(field("score_breakdown_by_target"))) {
            doc_.blank();
            doc_.add({lit("### Per-Target Score Breakdown (0\u20131)")});
            for (py::handle item : field("score_breakdown_by_target").attr("items")()) {
                auto [name, components] = unpack_pair(item);
                doc_.add({lit("- **"), format(name), lit("**:")});
                component_lines(components, "  - ");
            }
        }
        doc_.blank();
    }

    void recommendations() {
        doc_.add({lit("## Recommendations")});
        if (truthy(field("recommendations"))) {
            for (py::handle advice : field("recommendations")) doc_.add({lit("- "), format(advice)});
        } else {
            doc_.add({lit("- Looks good. Standardize numeric features and proceed with DNN.")});
        }
    }
};

py::object to_markdown(Call& call) { return Renderer(call, call.arg(1), call.arg(2)).render(); }

const FunctionSpec to_markdown_spec{
    "to_markdown", {{"self"}, {"max_mi", ParamKind::keyword_only}, {"max_cat", ParamKind::keyword_only}}, to_markdown};

}  // namespace

void add_markdown_method(py::dict ns, const ClassContext& cls) {
    py::object int_type = lookup(cls.globals, "int");
    add_method(ns, to_markdown_spec, cls,
               ordered_dict({{"max_mi", int_type}, {"max_cat", int_type}, {"return", lookup(cls.globals, "str")}}),
               ordered_dict({{"max_mi", py::int_(15)}, {"max_cat", py::int_(15)}}));
}

}  // namespace corvane
