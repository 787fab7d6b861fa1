#include "eda_class.h"
#include "engine/analysis.h"
#include "facade.h"
#include "markdown.h"

namespace corvane {

// Each maker reads its module-level names and enters its methods in the class
// body's order, the order that __dict__ and the name lookups show.
py::object create_eda_class(const BodyContext& body) {
    py::object cell = steal_or_throw(PyCell_New(nullptr));
    ClassContext cls = body.class_context("EDA", cell);
    py::dict ns;
    ns["__module__"] = cls.module_name;
    ns["__qualname__"] = cls.class_name;
    add_facade_methods(ns, cls);
    engine::add_column_class_methods(ns, cls);
    engine::add_statistics_methods(ns, cls);
    engine::add_timeseries_methods(ns, cls);
    engine::add_relevance_methods(ns, cls);
    engine::add_leakage_methods(ns, cls);
    engine::add_entry_methods(ns, cls);
    add_markdown_entry_methods(ns, cls);
    ns["__classcell__"] = cell;
    return make_class(cls, ns);
}

}  // namespace corvane
