#include "module.h"
#include "class_statement.h"
#include "eda_class.h"
#include "records.h"

namespace corvane {
namespace {

// The body's statements, counting in `line` the one that runs, the line its
// traceback entry shows.
struct Body {
    py::handle module;
    py::dict globals;
    int& line;

    void bind(const char* name, py::object value) { globals[py::str(name)] = std::move(value); }

    // from <module> import <name> as <alias>, ... (each bound once taken)
    void from_import(const char* module_name, std::initializer_list<std::pair<const char*, const char*>> names) {
        ++line;
        py::tuple fromlist(names.size());
        size_t i = 0;
        for (const auto& [name, alias] : names) fromlist[i++] = py::str(name);
        py::object mod = import_module(globals, module_name, fromlist);
        for (const auto& [name, alias] : names) bind(alias, import_from(mod, name));
    }

    // import <module> as <alias> (or plain `import <module>` when they match)
    void import_as(const char* module_name, const char* alias) {
        ++line;
        py::object mod = import_module(globals, module_name);
        // `import a.b as c` binds the leaf; none of ours is dotted.
        bind(alias, mod);
    }

    void run(std::initializer_list<const char*> imports_first) {
        for (const char* name : imports_first) import_as(name, name);
        BodyContext ctx{globals, py::object()};
        from_import("typing", {{"Optional", "Optional"}, {"List", "List"}, {"types", "types"}, {"Dict", "Dict"},
                               {"Tuple", "Tuple"}, {"Any", "Any"}, {"Union", "Union"}});
        from_import("dataclasses", {{"dataclass", "dataclass"}, {"asdict", "asdict"}});
        from_import("pandas.core.frame", {{"DataFrame", "DataFrame"}});
        from_import("pandas.core.series", {{"Series", "Series"}});
        import_as("pandas", "pd");
        import_as("numpy", "np");
        from_import("numpy.typing", {{"NDArray", "NDArray"}});
        import_as("sklearn", "sklearn");
        import_as("builtins", "_bi");
        import_as("re", "re");
        // "spearmenr" is the module's own spelling of the name, kept as callers know it.
        from_import("scipy.stats",
                    {{"skew", "scipy_skew"}, {"kurtosis", "scipy_kurtosis"}, {"spearmanr", "spearmenr"}});
        from_import("statsmodels.tsa.stattools", {{"adfuller", "_adfuller"}});
        from_import("sklearn.feature_selection", {{"mutual_info_regression", "_mi_reg"}});

        ++line;
        ctx.function_type = new_function_type();
        bind("EdaScoreBreakdown", create_score_breakdown_class(ctx));
        ++line;
        bind("EdaReport", create_report_class(ctx));
        ++line;
        bind("EDA", create_eda_class(ctx));
    }
};

// Drops the module's sys.modules entry, keeping the pending exception.
void forget_module(PyObject* module) noexcept {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* name = PyModule_GetNameObject(module);
    PyObject* modules = PySys_GetObject("modules");
    if (name != nullptr && modules != nullptr) PyObject_DelItem(modules, name);
    Py_XDECREF(name);
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
}

// Adds the body's own entry to the traceback of the pending exception. The
// file's name stays a Python text until the entry is made: nothing here
// allocates on the C++ side, which could throw.
void add_traceback_entry(PyObject* module, int line) noexcept {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* file = PyModule_GetFilenameObject(module);
    if (file == nullptr) {
        PyErr_Clear();  // the SystemError of a module without __file__
        file = PyModule_GetNameObject(module);
    }
    const char* filename = file != nullptr ? PyUnicode_AsUTF8(file) : nullptr;
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
    _PyTraceback_Add("<module>", filename != nullptr ? filename : "<corvane>", line);
    Py_XDECREF(file);
}

}  // namespace

int exec_module_body(PyObject* module, std::initializer_list<const char*> imports_first) noexcept {
    int line = 0;
    try {
        // The binding library sets up its process state on first use, which
        // may be the destruction of an error raised at the recursion limit,
        // where that set-up itself fails. Set it up now, at a normal depth.
        py::detail::get_internals();
        Body body{module, py::reinterpret_borrow<py::dict>(PyModule_GetDict(module)), line};
        // As for a Python module run by the import system, __builtins__ is the
        // builtins namespace the body's own lookups fall back to.
        if (!body.globals.contains("__builtins__")) body.globals["__builtins__"] = interpreter_builtins();
        body.run(imports_first);
        return 0;
    } catch (...) {
        restore_current_exception();
    }
    add_traceback_entry(module, line);
    forget_module(module);
    return 1;
}

}  // namespace corvane
