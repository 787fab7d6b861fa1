// The module body: the library imports under their fixed names, then the
// classes EdaScoreBreakdown, EdaReport and EDA. Shared by the extension
// module's exec slot and the program's main module.
#pragma once

#include "function.h"

#include <initializer_list>

namespace corvane {

// What the classes of one run of the module body are created in.
struct BodyContext {
    py::dict globals;
    py::object function_type;

    // A class named `name`, of the module as it is named right now.
    ClassContext class_context(const char* name, py::object cell = py::object()) const;
};

// Runs the module body with `module`'s namespace as globals, after one
// `import <name>` statement for each of `imports_first` (the program's main
// module imports site and _virtualenv so). On failure the exception is set, a
// traceback entry for the body is added, the module's sys.modules entry is
// removed and 1 is returned. Never throws.
int exec_module_body(PyObject* module, std::initializer_list<const char*> imports_first = {}) noexcept;

// type(name, (), ns): a class as the class statement makes it, no bases.
py::object make_class(const ClassContext& cls, py::dict ns);

// Class makers, one per record or class concern.
py::object create_score_breakdown_class(const BodyContext& body);
py::object create_report_class(const BodyContext& body);
py::object create_eda_class(const BodyContext& body);

// Method makers that other concerns add to a class namespace, in class order.
void add_facade_methods(py::dict ns, const ClassContext& cls);    // EDA, first six
void add_markdown_method(py::dict ns, const ClassContext& cls);   // EdaReport.to_markdown
void add_markdown_entry_methods(py::dict ns, const ClassContext& cls);  // EDA, last two

}  // namespace corvane
