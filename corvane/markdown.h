// The report as a Markdown document, and the EDA methods that give or print it.
#pragma once

#include "function.h"

namespace corvane {

// EdaReport.to_markdown.
void add_markdown_method(py::dict ns, const ClassContext& cls);
// EDA.eda_md and EDA.eda_print, the last two entries of the EDA class
// namespace, in that order.
void add_markdown_entry_methods(py::dict ns, const ClassContext& cls);

}  // namespace corvane
