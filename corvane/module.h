// The module body: the library imports under their fixed names, then the
// classes EdaScoreBreakdown, EdaReport and EDA. Shared by the extension
// module's exec slot and the program's main module.
#pragma once

#include "py.h"

#include <initializer_list>

namespace corvane {

// Runs the module body with `module`'s namespace as globals, after one
// `import <name>` statement for each of `imports_first` (the program's main
// module imports site and _virtualenv so). On failure the exception is set, a
// traceback entry for the body is added, the module's sys.modules entry is
// removed and 1 is returned. Never throws.
int exec_module_body(PyObject* module, std::initializer_list<const char*> imports_first = {}) noexcept;

}  // namespace corvane
