// The EDA class's constructor and the facade that forwards attributes the
// object lacks to numpy, pandas and scikit-learn, with the combined listing.
#include "facade.h"

#include <array>

namespace corvane {
namespace {

// The lookup order for forwarded attributes: numpy first, then pandas, then scikit-learn, so a
// name both numpy and pandas define resolves to numpy's.
constexpr std::array<const char*, 3> backend_names{"_np", "_pd", "_sk"};

// The names _union_attrs always lists, texts only: some (Tarvo, get_facade,
// set_priority, sk, train_test_split) name nothing this module defines, and
// stand in the listing on purpose, as callers know it.
constexpr std::array<const char*, 16> fixed_public_names{
    "EdaReport", "EdaScoreBreakdown", "Tarvo",  "eda",          "eda_md", "eda_print",
    "eda_report_and_score", "fft",    "get_facade", "linalg", "np",     "pd",
    "random",    "set_priority",      "sk",     "train_test_split",
};

// A backend attribute read with the ordinary lookup only (the type's
// __getattribute__): an object made without its constructor has no backends,
// and reading one must not enter the facade again. It raises AttributeError.
py::object backend(py::handle self, const char* name) {
    // The type's __getattribute__ is called with self explicitly, so a missing backend raises
    // AttributeError instead of re-entering __getattr__ and looping.
    py::object getattribute = py::getattr(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))),
                                      py::str("__getattribute__"));
    return getattribute(self, py::str(name));
}

py::object init(Call& call) {
    py::handle self = call.self();
    // Each instance gets np.random, np.linalg and np.fft read from the module-level np when the
    // constructor runs.
    for (const char* sub : {"random", "linalg", "fft"}) self.attr(sub) = call.global_attr("np"_t, py::str(sub));
    self.attr("_np") = call.global("np");
    self.attr("_pd") = call.global("pd");
    self.attr("_sk") = call.global("sklearn");
    return py::none();
}

// Runs only after normal lookup fails; the first backend that has the name supplies it, and None
// comes back when none does.
py::object facade_getattr(Call& call) {
    py::handle self = call.self(), name = call.arg(1);
    for (const char* backend_name : backend_names) {
        py::object probed = backend(self, backend_name);
        // The name is checked after the first backend read, so an instance without _np raises
        // AttributeError before a non-string name raises TypeError.
        if (!PyUnicode_Check(name.ptr())) raise(PyExc_TypeError, "hasattr(): attribute name must be string");
        if (!getattr_or_absent(probed, name)) continue;
        // The backend is looked up again and the attribute read a second time rather than reusing
        // the probe's result.
        return py::getattr(backend(self, backend_name), name);
    }
    return py::none();
}

py::list sorted_list(py::handle iterable) {
    py::list out = to_list(iterable);
    if (PyList_Sort(out.ptr()) < 0) throw py::error_already_set();
    return out;
}

py::object dir_of(py::handle x) { return steal_or_throw(PyObject_Dir(x.ptr())); }

py::object facade_dir(Call& call) {
    py::handle self = call.self();
    // The __class__ cell plays the role it has for a zero-argument super(); an unset cell gives
    // super()'s own RuntimeError.
    PyObject* cls_ptr = call.class_cell() ? PyCell_GET(call.class_cell().ptr()) : nullptr;
    if (cls_ptr == nullptr) raise(PyExc_RuntimeError, "super(): empty __class__ cell");
    py::object cls = py::reinterpret_borrow<py::object>(cls_ptr);
    py::object super = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PySuper_Type));
    // The class's normal listing is merged with dir() of each backend in a set, so names shared
    // with a backend appear once.
    py::set names(super(cls, self).attr("__dir__")());
    for (const char* backend_name : backend_names) {
        py::object listed = dir_of(backend(self, backend_name));
        if (_PySet_Update(names.ptr(), listed.ptr()) < 0) throw py::error_already_set();
    }
    return sorted_list(names);
}

py::object is_public(Call& call) {
    // Public means not starting with an underscore: "mean" gives True, "_np" gives False.
    return py::bool_(!truthy(call_method(call.arg(1), "startswith"_t, "_"_t)));
}

py::object dir_safe(Call& call) {
    py::handle self = call.self(), mod = call.arg(1);
    // A module that is None lists nothing.
    if (is_none(mod)) return py::list();
    return guarded(
        [&]() -> py::object {
            py::list out;
            for (py::handle name : dir_of(mod))
                if (truthy(self.attr("_is_public")(name))) out.append(name);
            return out;
        },
        []() -> py::object { return py::list(); });
}

py::object union_attrs(Call& call) {
    py::handle self = call.self();
    py::set names;
    // Reads the module-level pd, np and sklearn, not the instance's backends, and fetches
    // self._dir_safe afresh for each module.
    for (const char* module_name : {"pd", "np", "sklearn"}) {
        // self._dir_safe(<module>): the method first, then the module-level name
        py::object dir_safe = py::getattr(self, "_dir_safe"_t);
        py::object listed = invoke(dir_safe, call.global(module_name));
        if (_PySet_Update(names.ptr(), listed.ptr()) < 0) throw py::error_already_set();
    }
    // The fixed names join the set, so one a backend already lists is not repeated before sorting.
    for (const char* name : fixed_public_names) names.add(py::str(name));
    return sorted_list(names);
}

const FunctionDecl init_decl{"__init__", {{"self"}}, init};
const FunctionDecl getattr_decl{"__getattr__", {{"self"}, {"name"}}, facade_getattr};
const FunctionDecl dir_decl{"__dir__", {{"self"}}, facade_dir};
const FunctionDecl is_public_decl{"_is_public", {{"self"}, {"name"}}, is_public};
const FunctionDecl dir_safe_decl{"_dir_safe", {{"self"}, {"mod"}}, dir_safe};
const FunctionDecl union_attrs_decl{
    "_union_attrs", {{"self"}}, union_attrs,
    "Union of public attributes across available backends (plus tarvo EDA API & public aliases)."};

}  // namespace

// Annotations resolve their names against the class's globals; __init__ and __dir__ are added with
// no annotations.
void add_facade_methods(py::dict ns, const ClassContext& cls) {
    Annotations t(cls.globals);
    py::object text_list = t.list(t("str"));
    add_method(ns, init_decl, cls);
    add_method(ns, getattr_decl, cls, ordered_dict({{"name", t("str")}, {"return", t("Any")}}));
    add_method(ns, dir_decl, cls);
    add_method(ns, is_public_decl, cls, ordered_dict({{"name", t("str")}, {"return", t("bool")}}));
    add_method(ns, dir_safe_decl, cls,
               ordered_dict({{"mod", t.optional(py::getattr(t("types"), "ModuleType"_t))}, {"return", text_list}}));
    add_method(ns, union_attrs_decl, cls, ordered_dict({{"return", text_list}}));
}

}  // namespace corvane
