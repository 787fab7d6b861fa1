// The two records: EdaScoreBreakdown with weighted_total, EdaReport with
// to_dict. Both are data classes made the way a class statement makes them.
#include "module.h"

#include <array>
#include <utility>

namespace corvane {
namespace {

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

// sum(component * weight, start 0) as float, divided by 100.0.
py::object weighted_total(Call& call) {
    py::object total = py::int_(0);
    for (const auto& [name, weight] : component_weights) {
        py::object component = py::getattr(call.self(), py::str(name));
        py::object product = steal_or_throw(PyNumber_Multiply(component.ptr(), py::int_(weight).ptr()));
        total = steal_or_throw(PyNumber_Add(total.ptr(), product.ptr()));
    }
    py::object as_float = steal_or_throw(PyNumber_Float(total.ptr()));
    return py::float_(PyFloat_AS_DOUBLE(as_float.ptr()) / 100.0);
}

const FunctionSpec weighted_total_spec{"weighted_total", {{"self"}}, weighted_total};

py::object to_dict(Call& call) {
    py::handle self = call.self();
    py::dict out;
    for (const char* section : {"schema", "missingness", "distributions", "relationships", "time_series", "target"})
        out[section] = self.attr(section);
    out["score_breakdown"] = call.global("asdict")(self.attr("score_breakdown"));
    out["suitability_score"] = self.attr("suitability_score");
    out["recommendations"] = self.attr("recommendations");
    for (const char* optional : {"suitability_score_by_target", "score_breakdown_by_target"}) {
        py::object value = self.attr(optional);
        if (!is_none(value)) out[optional] = value;
    }
    return out;
}

const FunctionSpec to_dict_spec{"to_dict", {{"self"}}, to_dict};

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
    for (const auto& [name, weight] : component_weights) annotations[name] = float_type;
    add_method(ns, weighted_total_spec, cls, ordered_dict({{"return", float_type}}));
    return decorator(make_class(cls, ns));
}

py::object create_report_class(const BodyContext& body) {
    py::object decorator = lookup(body.globals, "dataclass");
    ClassContext cls = body.class_context("EdaReport");
    py::dict annotations;
    py::dict ns = class_namespace(cls, annotations);

    auto g = [&](const char* name) { return lookup(body.globals, name); };
    py::object text = g("str"), number = g("float");
    py::object section = g("Dict")[py::make_tuple(text, g("Any"))];
    for (const char* name : {"schema", "missingness", "distributions", "relationships", "time_series", "target"})
        annotations[name] = section;
    annotations["score_breakdown"] = g("EdaScoreBreakdown");
    annotations["suitability_score"] = number;
    annotations["recommendations"] = g("List")[text];
    ns["suitability_score_by_target"] = py::none();
    annotations["suitability_score_by_target"] = g("Optional")[g("Dict")[py::make_tuple(text, number)]];
    ns["score_breakdown_by_target"] = py::none();
    annotations["score_breakdown_by_target"] =
        g("Optional")[g("Dict")[py::make_tuple(text, g("Dict")[py::make_tuple(text, number)])]];

    add_method(ns, to_dict_spec, cls, ordered_dict({{"return", section}}));
    add_markdown_method(ns, cls);
    return decorator(make_class(cls, ns));
}

}  // namespace corvane
