/*
 * Makes class contexts from a body's globals, with `__name__` read now. Makes a class by calling
 * the builtin type on name, empty bases and namespace.
 */
#include "class_statement.h"

#include <utility>

namespace corvane {

ClassContext BodyContext::class_context(const char* name, py::object cell) const {
    return ClassContext{py::str(name), lookup(globals, "__name__"), globals, std::move(cell), function_type};
}

py::object make_class(const ClassContext& cls, py::dict ns) {
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
    return type(cls.class_name, py::tuple(), ns);
}

}  // namespace corvane
