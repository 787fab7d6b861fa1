// The EDA class, assembled from the facade, the engine and the Markdown entry
// points.
#pragma once

#include "class_statement.h"

namespace corvane {

py::object create_eda_class(const BodyContext& body);

}  // namespace corvane
