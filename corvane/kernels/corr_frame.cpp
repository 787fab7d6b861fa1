#include "corr_frame.h"

#include "correlation.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace corvane {
namespace {

// The pandas release whose DataFrame.corr the kernels follow operation for
// operation; under any other the native path stays off.
constexpr const char* pandas_version = "2.2.3";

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

bool is_text(PyObject* x, const char* text) {
    return x != nullptr && PyUnicode_CheckExact(x) && PyUnicode_CompareWithASCIIString(x, text) == 0;
}

// A module that is already loaded, from sys.modules (no import); null if not.
PyObject* loaded_module(const char* name) {
    PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), name);
    return module != nullptr && PyModule_Check(module) ? module : nullptr;
}

// Whether `func` is pandas' DataFrame.corr as pandas defines it: the plain
// function of DataFrame's own namespace, from pandas.core.frame, with the
// defaults method="pearson", min_periods=1, numeric_only=False.
bool is_pandas_corr(PyObject* func, PyObject* frame_type) {
    if (!Py_IS_TYPE(func, &PyFunction_Type) || !PyType_Check(frame_type)) return false;
    py::str corr("corr");
    PyObject* own = PyDict_GetItemWithError(reinterpret_cast<PyTypeObject*>(frame_type)->tp_dict, corr.ptr());
    if (own == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (own != func) return false;
    PyObject* frame_module = loaded_module("pandas.core.frame");
    if (frame_module == nullptr || PyFunction_GET_GLOBALS(func) != PyModule_GetDict(frame_module)) return false;
    auto* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(func));
    if (!is_text(code->co_name, "corr") || !is_text(reinterpret_cast<PyFunctionObject*>(func)->func_qualname,
                                                    "DataFrame.corr"))
        return false;
    const char* file = PyUnicode_Check(code->co_filename) ? PyUnicode_AsUTF8(code->co_filename) : nullptr;
    if (file == nullptr || !std::string_view(file).ends_with("pandas/core/frame.py")) {
        PyErr_Clear();
        return false;
    }
    PyObject* defaults = PyFunction_GET_DEFAULTS(func);
    if (defaults == nullptr || !PyTuple_CheckExact(defaults) || PyTuple_GET_SIZE(defaults) != 3) return false;
    PyObject* min_periods = PyTuple_GET_ITEM(defaults, 1);
    int overflow = 0;
    if (!is_text(PyTuple_GET_ITEM(defaults, 0), "pearson") || !PyLong_CheckExact(min_periods) ||
        PyLong_AsLongAndOverflow(min_periods, &overflow) != 1 || overflow != 0 ||
        PyTuple_GET_ITEM(defaults, 2) != Py_False || PyFunction_GET_KW_DEFAULTS(func) != nullptr)
        return false;
    PyObject* pandas = loaded_module("pandas");
    if (pandas == nullptr) return false;
    py::object version = getattr_or_absent(pandas, py::str("__version__"));
    return version && is_text(version.ptr(), pandas_version);
}

// Whether pandas' corr, through the module it finds as `libalgos`, reaches
// pandas' own compiled functions: the two matrices and the ranking that
// nancorr_spearman calls by name. A replaced one is pandas' result no more.
bool reaches_pandas_algos(PyObject* corr_func) {
    PyObject* algos = loaded_module("pandas._libs.algos");
    PyObject* found = PyDict_GetItemString(PyFunction_GET_GLOBALS(corr_func), "libalgos");
    if (algos == nullptr || found != algos) return false;
    for (const char* name : {"nancorr", "nancorr_spearman", "rank_1d"}) {
        PyObject* fn = PyDict_GetItemString(PyModule_GetDict(algos), name);
        if (fn == nullptr) return false;
        std::string_view type_name = Py_TYPE(fn)->tp_name;
        const bool compiled = type_name.ends_with(".cython_function_or_method") ||
                              type_name.ends_with(".fused_cython_function");
        py::object module = getattr_or_absent(fn, "__module__"_t), qualname = getattr_or_absent(fn, "__qualname__"_t);
        if (!compiled || !module || !is_text(module.ptr(), "pandas._libs.algos") || !qualname ||
            !is_text(qualname.ptr(), name))
            return false;
    }
    return true;
}

// pandas' DataFrame.corr, when frame.corr is that function bound to frame
// and type(frame) is exactly pd.DataFrame; otherwise an empty object.
py::object pandas_corr_of(py::handle frame, py::handle globals) {
    py::object frame_type = lookup(globals, "pd").attr("DataFrame");
    if (Py_TYPE(frame.ptr()) != reinterpret_cast<PyTypeObject*>(frame_type.ptr())) return {};
    py::object bound = getattr_or_absent(frame, py::str("corr"));
    if (!bound || !PyMethod_Check(bound.ptr()) || PyMethod_GET_SELF(bound.ptr()) != frame.ptr()) return {};
    PyObject* func = PyMethod_GET_FUNCTION(bound.ptr());
    if (!is_pandas_corr(func, frame_type.ptr()) || !reaches_pandas_algos(func)) return {};
    return py::reinterpret_borrow<py::object>(func);
}

// A buffer view of an object, released with it.
class BufferView {
public:
    BufferView(py::handle obj, int flags) {
        if (PyObject_GetBuffer(obj.ptr(), &view_, flags) < 0) throw py::error_already_set();
    }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    const Py_buffer& operator*() const { return view_; }
    const Py_buffer* operator->() const { return &view_; }

private:
    Py_buffer view_{};
};

// Whether the kernels take an array as it is: native doubles in two
// dimensions, as pandas' to_numpy(dtype=float) gives them, aligned, each
// step a whole number of doubles. The kernels read it in place.
bool kernel_takes(const Py_buffer& view) {
    const auto whole = [](Py_ssize_t step) { return step % static_cast<Py_ssize_t>(sizeof(double)) == 0; };
    return view.ndim == 2 && view.itemsize == sizeof(double) && view.format != nullptr &&
           std::strcmp(view.format, "d") == 0 &&
           static_cast<std::size_t>(view.shape[0]) <= kernels::max_correlation_rows &&
           reinterpret_cast<std::uintptr_t>(view.buf) % alignof(double) == 0 && whole(view.strides[0]) &&
           whole(view.strides[1]);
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

// Whether `out` is a new k x k array the kernels may write: an ndarray (not a
// subclass) of native doubles, C-ordered and writable, as np.empty makes one.
bool writable_square(py::handle out, std::size_t k, py::handle np) {
    if (Py_TYPE(out.ptr()) != reinterpret_cast<PyTypeObject*>(np.attr("ndarray").ptr())) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(out.ptr(), &view, PyBUF_RECORDS) != 0) {
        PyErr_Clear();
        return false;
    }
    const bool ok = view.ndim == 2 && static_cast<std::size_t>(view.shape[0]) == k &&
                    static_cast<std::size_t>(view.shape[1]) == k && view.itemsize == sizeof(double) &&
                    view.format != nullptr && std::strcmp(view.format, "d") == 0 &&
                    PyBuffer_IsContiguous(&view, 'C');
    PyBuffer_Release(&view);
    return ok;
}

// The kernel's matrix in a new C-ordered float64 array from np.empty, or an
// empty object when np.empty gives no such array.
py::object kernel_matrix(const Py_buffer& in, Method method, py::handle np) {
    const auto k = static_cast<std::size_t>(in.shape[1]);
    const kernels::KernelVariant variant = kernel_variant();
    py::object out = np.attr("empty")(py::make_tuple(k, k), py::arg("dtype") = np.attr("float64"));
    if (!writable_square(out, k, np)) return {};
    BufferView out_view(out, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE);
    try {
        // pandas too lets other threads run while it computes.
        py::gil_scoped_release released;
        const kernels::StridedMatrix matrix = strided_matrix(in);
        auto* result = static_cast<double*>(out_view->buf);
        if (method == Method::pearson)
            kernels::pearson_matrix(matrix, result, variant);
        else
            kernels::spearman_matrix(matrix, result, variant);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        throw py::error_already_set();
    }
    return out;
}

// The matrix pandas' libalgos.nancorr / nancorr_spearman returns for `mat`
// with min_periods 1. The kernels take an ndarray (not a subclass) of native
// doubles laid out as kernel_takes says, which is what pandas' to_numpy
// gives. Any other object, or one whose buffer cannot be read, goes to
// libalgos itself, looked up as pandas' corr looks it up, which then answers
// (or raises) as it would for pandas.
py::object correlation_array(py::handle mat, Method method, py::handle corr_globals, py::handle np) {
    if (Py_TYPE(mat.ptr()) == reinterpret_cast<PyTypeObject*>(np.attr("ndarray").ptr())) {
        Py_buffer probe;
        if (PyObject_GetBuffer(mat.ptr(), &probe, PyBUF_RECORDS_RO) == 0) {
            PyBuffer_Release(&probe);
            BufferView in(mat, PyBUF_RECORDS_RO);
            if (kernel_takes(*in))
                if (py::object matrix = kernel_matrix(*in, method, np)) return matrix;
        } else {
            PyErr_Clear();
        }
    }
    py::object libalgos = lookup(corr_globals, "libalgos");
    const char* name = method == Method::pearson ? "nancorr" : "nancorr_spearman";
    return libalgos.attr(name)(mat, py::arg("minp") = 1);
}

}  // namespace

std::optional<py::object> native_corr(py::handle frame, py::handle method, py::handle globals) {
#ifndef __x86_64__
    // pandas' x86-64 wheels (which the pinned stack installs) compile its
    // loops for the baseline, which has no fused multiply-add; elsewhere its
    // compiler may fuse, so the kernels' bits are not proven there. A pandas
    // built from source with other flags is outside what this covers.
    return std::nullopt;
#endif
    std::optional<Method> which = native_method(method);
    if (!which) return std::nullopt;
    // A check that cannot be made (a missing pd, an odd attribute) is no proof.
    py::object corr = guarded([&] { return pandas_corr_of(frame, globals); }, [] { return py::object(); });
    if (!corr) return std::nullopt;

    // From here on, DataFrame.corr's own steps, in its order.
    py::dict corr_globals = py::reinterpret_borrow<py::dict>(PyFunction_GET_GLOBALS(corr.ptr()));
    py::object cols = frame.attr("columns");
    py::object idx = cols.attr("copy")();
    py::object to_numpy = frame.attr("to_numpy");
    py::object float_type = lookup(corr_globals, "float");
    py::object np = lookup(corr_globals, "np");
    py::object mat = to_numpy(py::arg("dtype") = float_type, py::arg("na_value") = np.attr("nan"),
                              py::arg("copy") = false);
    py::object correl = correlation_array(mat, *which, corr_globals, np);
    py::object result = frame.attr("_constructor")(correl, py::arg("index") = idx, py::arg("columns") = cols,
                                                   py::arg("copy") = false);
    return result.attr("__finalize__")(frame, py::arg("method") = "corr");
}

}  // namespace corvane
