// The two records: EdaScoreBreakdown with weighted_total, EdaReport with
// to_dict. Both are data classes made the way a class statement makes them.
#include "records.h"
#include "markdown.h"

#include <array>
#include <utility>

namespace corvane {
namespace {

// Weights per score component, in field order; they sum to 100, so with every component at 1.0 the
// weighted total is 100 / 100.0 = 1.0.
constexpr std::array<std::pair<const char*, int>, 13> component_weights{{
    {"size_adequacy", 15},
    {"feature_to_row_ratio", 10},
    {"missingness", 10},
    {"categorical_cardinality", 8},
    {"target_quality", 8},
    {"multicollinearity", 8},
    {"scale_heterogeneity", 5},
    {"outliers", 5},
    {"ts_quality", 10},
    {"leakage_risk", 6},
    {"redundancy", 5},
    {"split_viability", 5},
    {"meta_completeness", 5},
}};

// The report's six sections, in field order.
constexpr std::array<const char*, 6> section_names{"schema",        "missingness", "distributions",
                                                   "relationships", "time_series", "target"};

// sum(component * weight, start 0) as float, divided by 100.0.
py::object weighted_total(Call& call) {
    // Starts from the int 0 and adds through the interpreter, as sum() does, so components of any
    // numeric type that supports * and + are accepted.
    py::object total = integer(0);
    for (const auto& [name, weight] : component_weights)
        total = add(total, mul(py::getattr(call.self(), py::str(name)), integer(weight)));
    // float() of the sum, then the division as a C double: components summing to 87 give 0.87.
    return number(PyFloat_AS_DOUBLE(to_float(total).ptr()) / 100.0);
}

const FunctionDecl weighted_total_decl{"weighted_total", {{"self"}}, weighted_total};

py::object to_dict(Call& call) {
    py::handle self = call.self();
    py::dict out;
    // The six sections go in as the objects the record holds, not copies.
    for (const char* section : section_names) out[section] = self.attr(section);
    // Only score_breakdown is turned into a plain dict, by the asdict the module's globals hold.
    out["score_breakdown"] = call.global("asdict")(self.attr("score_breakdown"));
    out["suitability_score"] = self.attr("suitability_score");
    out["recommendations"] = self.attr("recommendations");
    // A None optional field is left out, so the dict has 9 keys, or 10 or 11 when those fields are
    // set.
    for (const char* optional : {"suitability_score_by_target", "score_breakdown_by_target"}) {
        py::object value = self.attr(optional);
        if (!is_none(value)) out[optional] = value;
    }
    return out;
}

const FunctionDecl to_dict_decl{"to_dict", {{"self"}}, to_dict};

// A namespace as a class statement starts it: __module__, __qualname__ and,
// since the body has annotations, __annotations__.
py::dict class_namespace(const ClassContext& cls, py::dict annotations) {
    py::dict ns;
    ns["__module__"] = cls.module_name;
    ns["__qualname__"] = cls.class_name;
    ns["__annotations__"] = annotations;
    return ns;
}

}  // namespace

py::object create_score_breakdown_class(const BodyContext& body) {
    py::object decorator = lookup(body.globals, "dataclass");
    ClassContext cls = body.class_context("EdaScoreBreakdown");
    py::dict annotations;
    py::dict ns = class_namespace(cls, annotations);
    py::object float_type = lookup(body.globals, "float");
    // The annotations dict is the same object already stored in ns, so filling it now still
    // reaches __annotations__; its insertion order sets the data class's field order.
    for (const auto& [name, weight] : component_weights) annotations[name] = float_type;
    add_method(ns, weighted_total_decl, cls, ordered_dict({{"return", float_type}}));
    // The decorator is applied to the finished class, as a decorator line above a class statement
    // would be.
    return decorator(make_class(cls, ns));
}

py::object create_report_class(const BodyContext& body) {
    py::object decorator = lookup(body.globals, "dataclass");
    ClassContext cls = body.class_context("EdaReport");
    py::dict annotations;
    py::dict ns = class_namespace(cls, annotations);

    Annotations t(body.globals);
    py::object text = t("str"), number = t("float");
    py::object section = t.dict(text, t("Any"));
    for (const char* name : section_names) annotations[name] = section;
    annotations["score_breakdown"] = t("EdaScoreBreakdown");
    annotations["suitability_score"] = number;
    annotations["recommendations"] = t.list(text);
    // The two None defaults come last in annotations, since a data class rejects a field without a
    // default after one with a default.
    ns["suitability_score_by_target"] = py::none();
    annotations["suitability_score_by_target"] = t.optional(t.dict(text, number));
    ns["score_breakdown_by_target"] = py::none();
    annotations["score_breakdown_by_target"] = t.optional(t.dict(text, t.dict(text, number)));

    add_method(ns, to_dict_decl, cls, ordered_dict({{"return", section}}));
    // to_markdown is added next to to_dict before the class is made.
    add_markdown_method(ns, cls);
    return decorator(make_class(cls, ns));
}

}  // namespace corvane
