// The facade of the EDA class: its constructor, and the attributes the object
// lacks forwarded to numpy, pandas and scikit-learn.
#pragma once

#include "function.h"

namespace corvane {

// __init__, __getattr__, __dir__, _is_public, _dir_safe and _union_attrs, the
// first six entries of the EDA class namespace, in that order.
void add_facade_methods(py::dict ns, const ClassContext& cls);

}  // namespace corvane
