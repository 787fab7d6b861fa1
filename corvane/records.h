// The two records of the module body, made as data classes.
#pragma once

#include "class_statement.h"

namespace corvane {

// EdaScoreBreakdown: the score's components, with weighted_total.
py::object create_score_breakdown_class(const BodyContext& body);
// EdaReport: the report's sections, with to_dict and to_markdown.
py::object create_report_class(const BodyContext& body);

}  // namespace corvane
