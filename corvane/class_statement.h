// The class statement, as the module body runs it: what a class body is
// created in, and type(name, (), ns) for the finished namespace.
#pragma once

#include "function.h"

namespace corvane {

// What the classes of one run of the module body are created in.
struct BodyContext {
    py::dict globals;
    py::object function_type;

    // A class named `name`, of the module as it is named right now.
    ClassContext class_context(const char* name, py::object cell = py::object()) const;
};

// type(name, (), ns): a class as the class statement makes it, no bases.
py::object make_class(const ClassContext& cls, py::dict ns);

}  // namespace corvane
