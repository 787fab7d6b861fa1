#include "frame_corr.h"

#include "../kernels/correlation.h"
#include "pandas_proof.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace corvane {
namespace {

enum class Method { pearson, spearman };

// pandas tests `method == "pearson"`, then `method == "spearman"`: for an
// object of another type that test may run arbitrary code, so only a str
// itself is taken here.
std::optional<Method> native_method(py::handle method) {
    if (!PyUnicode_CheckExact(method.ptr())) return std::nullopt;
    if (PyUnicode_CompareWithASCIIString(method.ptr(), "pearson") == 0) return Method::pearson;
    if (PyUnicode_CompareWithASCIIString(method.ptr(), "spearman") == 0) return Method::spearman;
    return std::nullopt;
}

// Whether `func` is pandas' DataFrame.corr as pandas defines it: the plain
// function of DataFrame's own namespace, from pandas.core.frame and its
// namespace, with the defaults method="pearson", min_periods=1,
// numeric_only=False, at the release the kernels follow.
bool is_pandas_corr(py::handle func, py::handle frame_type) {
    using namespace pandas_proof;
    if (!PyType_Check(frame_type.ptr()) ||
        !is_pandas_function(func, "pandas.core.frame", "DataFrame.corr", "pandas/core/frame.py"))
        return false;
    PyObject* own = dict_entry(reinterpret_cast<PyTypeObject*>(frame_type.ptr())->tp_dict, "corr"_t);
    if (own != func.ptr() || !reads_namespace_of(func, "pandas.core.frame")) return false;
    PyObject* defaults = PyFunction_GET_DEFAULTS(func.ptr());
    if (defaults == nullptr || !PyTuple_CheckExact(defaults) || PyTuple_GET_SIZE(defaults) != 3) return false;
    PyObject* min_periods = PyTuple_GET_ITEM(defaults, 1);
    int overflow = 0;
    if (!is_text(PyTuple_GET_ITEM(defaults, 0), "pearson") || !PyLong_CheckExact(min_periods) ||
        PyLong_AsLongAndOverflow(min_periods, &overflow) != 1 || overflow != 0 ||
        PyTuple_GET_ITEM(defaults, 2) != Py_False || PyFunction_GET_KW_DEFAULTS(func.ptr()) != nullptr)
        return false;
    return is_pandas_release();
}

// Whether pandas' corr, through the module it finds as `libalgos`, reaches
// pandas' own compiled functions: the two matrices and the ranking that
// nancorr_spearman calls by name. A replaced one is pandas' result no more.
bool reaches_pandas_algos(py::handle corr_func) {
    using namespace pandas_proof;
    py::object algos = loaded_module("pandas._libs.algos");
    PyObject* found = dict_entry(PyFunction_GET_GLOBALS(corr_func.ptr()), "libalgos"_t);
    if (!algos || found != algos.ptr()) return false;
    for (const char* name : {"nancorr", "nancorr_spearman", "rank_1d"})
        if (!is_compiled_function(module_global("pandas._libs.algos", name), "pandas._libs.algos", name)) return false;
    return true;
}

// pandas' DataFrame.corr, when frame.corr is that function bound to frame
// and type(frame) is exactly pandas' DataFrame; otherwise an empty object.
py::object pandas_corr_of(py::handle frame) {
    if (!pandas_proof::is_exactly(frame, "pandas.core.frame", "DataFrame")) return {};
    py::object frame_type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(frame.ptr())));
    py::object func = pandas_proof::bound_function(frame, "corr"_t);
    if (!func || !is_pandas_corr(func, frame_type) || !reaches_pandas_algos(func)) return {};
    return func;
}

// Whether the kernels take an array as it is: native doubles in two
// dimensions, as pandas' to_numpy(dtype=float) gives them, aligned, each
// step a whole number of doubles. The kernels read it in place.
bool kernel_takes(const Py_buffer& view) {
    return holds_doubles(view, 2) && static_cast<std::size_t>(view.shape[0]) <= kernels::max_correlation_rows;
}

kernels::StridedMatrix strided_matrix(const Py_buffer& view) {
    constexpr auto size = static_cast<Py_ssize_t>(sizeof(double));
    return {static_cast<const double*>(view.buf), static_cast<std::size_t>(view.shape[0]),
            static_cast<std::size_t>(view.shape[1]), view.strides[0] / size, view.strides[1] / size};
}

// The kernels' variant: the fastest the processor runs, unless the build asks
// for the baseline one (the sanitized test build does, so that the tests
// check that variant too).
constexpr kernels::KernelVariant kernel_variant() {
#ifdef CORVANE_KERNELS_BASELINE
    return kernels::KernelVariant::baseline;
#else
    return kernels::KernelVariant::fastest;
#endif
}

// The kernel's matrix in a new C-ordered float64 array from numpy's empty,
// read from numpy's namespace as pandas' compiled matrix reads it to make its
// own, or an empty object when it gives no k x k ndarray (not a subclass) of
// native doubles, C-ordered and writable, as numpy.empty makes one.
py::object kernel_matrix(const Py_buffer& in, Method method) {
    const auto k = static_cast<std::size_t>(in.shape[1]);
    py::object empty = pandas_proof::module_global("numpy", "empty");
    py::object float64 = pandas_proof::module_global("numpy", "float64");
    PyTypeObject* ndarray = pandas_proof::ndarray_type();
    if (!empty || !float64 || ndarray == nullptr) return {};
    py::object out = empty(py::make_tuple(k, k), py::arg("dtype") = float64);
    if (Py_TYPE(out.ptr()) != ndarray) return {};
    BufferView out_view(out, PyBUF_RECORDS);
    if (!out_view || !holds_doubles(*out_view, 2) || static_cast<std::size_t>(out_view->shape[0]) != k ||
        static_cast<std::size_t>(out_view->shape[1]) != k || !PyBuffer_IsContiguous(&*out_view, 'C'))
        return {};
    try {
        // pandas too lets other threads run while it computes.
        py::gil_scoped_release released;
        const kernels::StridedMatrix matrix = strided_matrix(in);
        auto* result = static_cast<double*>(out_view->buf);
        if (method == Method::pearson)
            kernels::pearson_matrix(matrix, result, kernel_variant());
        else
            kernels::spearman_matrix(matrix, result, kernel_variant());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        throw py::error_already_set();
    }
    return out;
}

// A global name as the function `fn` reads it: its module's namespace, then
// the builtins it was made with.
py::object global_of(py::handle fn, const char* name) {
    auto* f = reinterpret_cast<PyFunctionObject*>(fn.ptr());
    return lookup(f->func_globals, f->func_builtins, py::str(name));
}

// The matrix pandas' libalgos.nancorr / nancorr_spearman returns for `mat`
// with min_periods 1. The kernels take an ndarray (not a subclass) of native
// doubles laid out as kernel_takes says, which is what pandas' to_numpy
// gives. Any other object, or one whose buffer cannot be read, goes to
// libalgos itself, looked up as pandas' corr looks it up, which then answers
// (or raises) as it would for pandas.
py::object correlation_array(py::handle mat, Method method, py::handle corr) {
    if (pandas_proof::is_ndarray(mat)) {
        BufferView in(mat, PyBUF_RECORDS_RO);
        if (in && kernel_takes(*in))
            if (py::object matrix = kernel_matrix(*in, method)) return matrix;
    }
    py::object libalgos = global_of(corr, "libalgos");
    const char* name = method == Method::pearson ? "nancorr" : "nancorr_spearman";
    return libalgos.attr(name)(mat, py::arg("minp") = 1);
}

}  // namespace

std::optional<py::object> native_corr(py::handle frame, py::handle method) {
#ifndef __x86_64__
    // pandas' x86-64 wheels (which the pinned stack installs) compile its
    // loops for the baseline, which has no fused multiply-add; elsewhere its
    // compiler may fuse, so the kernels' bits are not proven there. A pandas
    // built from source with other flags is outside what this covers.
    return std::nullopt;
#endif
    std::optional<Method> which = native_method(method);
    if (!which) return std::nullopt;
    // A check that cannot be made (an odd attribute) is no proof.
    py::object corr = guarded([&] { return pandas_corr_of(frame); }, [] { return py::object(); });
    if (!corr) return std::nullopt;

    // From here on, DataFrame.corr's own steps, in its order.
    py::object cols = frame.attr("columns");
    py::object idx = cols.attr("copy")();
    py::object to_numpy = frame.attr("to_numpy");
    py::object float_type = global_of(corr, "float");
    py::object nan = global_of(corr, "np").attr("nan");
    py::object mat = to_numpy(py::arg("dtype") = float_type, py::arg("na_value") = nan, py::arg("copy") = false);
    py::object correl = correlation_array(mat, *which, corr);
    py::object result = frame.attr("_constructor")(correl, py::arg("index") = idx, py::arg("columns") = cols,
                                                   py::arg("copy") = false);
    return result.attr("__finalize__")(frame, py::arg("method") = "corr");
}

}  // namespace corvane
