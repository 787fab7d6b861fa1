// Object layer shared by the whole module: owning handles (pybind11's object
// family), the bridge between Python errors and C++ exceptions, module-level
// lookup, the Exception-only guard and the interpreter's text forms.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace corvane {

namespace py = pybind11;

// Raises the pending Python error as a C++ exception when `result` is null,
// and otherwise takes ownership of the new reference.
inline py::object steal_or_throw(PyObject* result) {
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// Sets the Python error that corresponds to the C++ exception being handled.
// Call only from inside a catch block; never throws.
void restore_current_exception() noexcept;

// A text literal as an interned Python str, made once per interpreter on first
// use and kept by it (as the interpreter's own identifiers are): "get"_t.
// The result is borrowed and lives as long as the interpreter.
template <size_t N>
struct FixedText {
    char chars[N];
    constexpr FixedText(const char (&s)[N]) { std::copy_n(s, N, chars); }
};

template <FixedText S>
py::handle interned() {
    static _Py_Identifier id{S.chars, -1};
    PyObject* text = _PyUnicode_FromId(&id);
    if (text == nullptr) throw py::error_already_set();
    return text;
}

template <FixedText S>
py::handle operator""_t() {
    return interned<S>();
}

// fn(args...) and obj.name(args...) through the interpreter's vectorcall, with
// positional arguments only and no tuple made on the way.
template <class... Args>
py::object invoke(py::handle fn, const Args&... args) {
    PyObject* argv[] = {nullptr, py::handle(args).ptr()...};
    return steal_or_throw(PyObject_Vectorcall(fn.ptr(), argv + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                              nullptr));
}

template <class... Args>
py::object call_method(py::handle obj, py::handle name, const Args&... args) {
    PyObject* argv[] = {obj.ptr(), py::handle(args).ptr()...};
    return steal_or_throw(PyObject_VectorcallMethod(name.ptr(), argv, (1 + sizeof...(Args)) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                    nullptr));
}

// Raises `type` with `message` as a C++ exception carrying the Python error.
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise(PyObject* type, py::handle message);

// The value a global name has for code that runs with `globals` as its module
// namespace and `builtins` as its builtins: the namespace first, then the
// builtins, else NameError.
py::object lookup(py::handle globals, py::handle builtins, py::handle name);

// The same for code that runs with the builtins `globals` holds now (the
// module body, as it runs).
py::object lookup(py::handle globals, const char* name);
py::object lookup(py::handle globals, py::handle name);

// The builtins of `globals` (its __builtins__, module or dict), or the
// interpreter's builtins when it has none.
py::object builtins_of(py::handle globals);

// The interpreter's builtin namespace dict.
py::dict interpreter_builtins();

// Runs `body`; an exception of the Exception family turns into `fallback()`,
// every other exception (KeyboardInterrupt, SystemExit, ...) goes through.
template <class Body, class Fallback>
auto guarded(Body&& body, Fallback&& fallback) -> decltype(body()) {
    try {
        return body();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
    } catch (std::exception&) {
        // pybind11's own exceptions, memory exhaustion and the like: the
        // interpreter's RuntimeError, MemoryError and SystemError, all
        // ordinary exceptions.
    }
    return fallback();
}

// format(x, format_spec) exactly as the interpreter's builtin gives it; with an
// empty format this is the str form of the value.
py::str format(py::handle x, const char* format_spec = "");
py::str format(py::handle x, py::handle format_spec);

// The interpreter's truth test and the `is None` test. (repr, getattr and
// isinstance are pybind11's own: py::repr, py::getattr, py::isinstance.)
bool truthy(py::handle x);
inline bool is_none(py::handle x) { return x.ptr() == Py_None; }

// getattr(x, name) with AttributeError mapped to "absent" (an empty object)
// and every other error raised, as hasattr probes.
py::object getattr_or_absent(py::handle x, py::handle name);

// The interpreter's `import` statement: __import__ of the builtins that
// `globals` sees (never a module-level __import__), with an optional
// from-list, level 0.
py::object import_module(py::handle globals, const char* name, py::handle fromlist = py::handle());

// Takes `name` from a module that `import_module` returned for a from-import,
// with the interpreter's rule for a name that is missing from a package.
py::object import_from(py::handle module, const char* name);

// ---- the interpreter's operations on any objects ----------------------------
// a <op> b itself (op is Py_LT, Py_EQ, ...): for arrays and frames, the
// element-wise result.
py::object rich_compare(py::handle a, py::handle b, int op);

// Comparisons evaluate the operator and then test the truth of its result, as
// an `if` does (no identity shortcut: a NaN never equals itself).
bool lt(py::handle a, py::handle b);
bool le(py::handle a, py::handle b);
bool gt(py::handle a, py::handle b);
bool ge(py::handle a, py::handle b);
bool eq(py::handle a, py::handle b);
bool ne(py::handle a, py::handle b);

py::object add(py::handle a, py::handle b);
py::object sub(py::handle a, py::handle b);
py::object mul(py::handle a, py::handle b);
py::object truediv(py::handle a, py::handle b);
py::object power(py::handle a, py::handle b);
py::object absolute(py::handle a);
py::object invert(py::handle a);          // ~a
py::object bit_or(py::handle a, py::handle b);  // a | b

py::object to_float(py::handle x);  // float(x)
py::object to_int(py::handle x);    // int(x)
inline py::float_ number(double x) { return py::float_(x); }
inline py::int_ integer(Py_ssize_t x) { return py::int_(x); }

Py_ssize_t length(py::handle x);                   // len(x)
py::list to_list(py::handle iterable);             // list(x)
bool contains(py::handle container, py::handle item);  // item in container
py::object item(py::handle container, py::handle key);  // container[key]
void set_item(py::handle container, py::handle key, py::handle value);
void append(py::handle list, py::handle value);
py::object slice_to(py::handle seq, py::handle stop);  // seq[:stop]
inline py::object slice_to(py::handle seq, Py_ssize_t stop) { return slice_to(seq, integer(stop)); }

// mapping.get(key, default) and mapping.items(), as methods of the object.
py::object get(py::handle mapping, py::handle key, py::handle dflt = Py_None);
py::object items(py::handle mapping);

// `a, b = item`, with the interpreter's errors for other shapes.
std::pair<py::object, py::object> unpack_pair(py::handle item);

// sorted(mapping.items(), key=<second element>, reverse=True): a new list of
// the pairs, the largest value first, equal values in stored order.
py::list sorted_by_value_desc(py::handle mapping);

// a + b for two texts.
py::str concat(py::handle a, py::handle b);

// A buffer view of an object, released with it; empty (the error cleared)
// when the object gives none with these flags.
class BufferView {
public:
    BufferView(py::handle obj, int flags) {
        valid_ = PyObject_GetBuffer(obj.ptr(), &view_, flags) == 0;
        if (!valid_) PyErr_Clear();
    }
    ~BufferView() {
        if (valid_) PyBuffer_Release(&view_);
    }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    explicit operator bool() const { return valid_; }
    const Py_buffer& operator*() const { return view_; }
    const Py_buffer* operator->() const { return &view_; }

private:
    Py_buffer view_{};
    bool valid_ = false;
};

// Whether a view (with its format and strides) holds `ndim` dimensions of
// native doubles, aligned, every step a whole number of doubles: what can be
// read as double* with element steps.
bool holds_doubles(const Py_buffer& view, int ndim);

}  // namespace corvane
