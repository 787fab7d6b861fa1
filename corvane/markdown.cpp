// EdaReport.to_markdown: the report as a Markdown document.
#include "module.h"

namespace corvane {

void add_markdown_method(py::dict, const ClassContext&) {}

}  // namespace corvane
