#include "duplicate_search.h"

#include "../kernels/siphash.h"
#include "pandas_proof.h"

#include <cmath>
#include <string_view>

namespace corvane {
namespace {

using namespace pandas_proof;

// Whether the pandas options that fillna("__NAN__") reads on a float column
// are at the values the native keys follow. mode.use_inf_as_na makes the fill
// take ±inf for missing too; future.infer_string gives the filled column
// pandas' string type (which needs pyarrow). No other option changes the
// fill, or pandas' hashing of what it gives: copy-on-write and the data
// manager change only what is copied, and future.no_silent_downcasting only
// whether an object column that keeps its text is converted, which it cannot
// be.
bool fill_options_at_defaults() {
    return option_is("mode", "use_inf_as_na", Py_False) && option_is("future", "infer_string", Py_False);
}

// Whether reading pd.util.hash_pandas_object, with `pd` read from the
// namespace `globals`, runs none but pandas' own code: `pd` is there, and is
// the loaded pandas module, whose `util` is the loaded pandas.util module,
// which holds the name, or finds it with its own __getattr__, importing it
// from the loaded hashing module through the interpreter's own import.
bool hasher_read_is_pandas(py::handle globals) {
    PyObject* found = dict_entry(globals.ptr(), "pd"_t);
    if (found == nullptr) return false;
    py::object pd = py::reinterpret_borrow<py::object>(found);
    py::object pandas = loaded_module("pandas");
    py::object util = loaded_module("pandas.util");
    if (!pandas || !pd.is(pandas) || !util || !module_global("pandas", "util").is(util)) return false;
    if (module_global("pandas.util", "hash_pandas_object")) return true;
    return is_pandas_function(module_global("pandas.util", "__getattr__"), "pandas.util", "__getattr__",
                              "pandas/util/__init__.py") &&
           from_import_is_plain("pandas.core.util.hashing", {"hash_pandas_object"});
}

// Whether `series` carries no attrs: pandas' fillna then ends without the
// deep copy of them that its __finalize__ makes, which a caller's objects
// held in attrs would see.
bool carries_no_attrs(py::handle series) {
    py::object attrs = getattr_or_absent(series, "attrs"_t);
    return attrs && PyDict_CheckExact(attrs.ptr()) && PyDict_GET_SIZE(attrs.ptr()) == 0;
}

// Whether the flags of `series` allow duplicate labels: pandas' fillna then
// ends without checking the index for them, which its __finalize__ does
// (raising DuplicateLabelError on one) when they do not.
bool allows_duplicate_labels(py::handle series) {
    py::object flags = getattr_or_absent(series, "flags"_t);
    if (!flags || !is_exactly(flags, "pandas.core.flags", "Flags")) return false;
    py::object allowed = getattr_or_absent(flags, "allows_duplicate_labels"_t);
    return allowed && allowed.ptr() == Py_True;
}

// Whether `fn` is pandas' own NDFrame.fillna, reading pandas.core.generic's
// namespace, with its own defaults: value None; method, axis and limit None,
// inplace False and downcast pandas' no_default, as keywords.
bool is_pandas_fillna(py::handle fn) {
    if (!is_pandas_function(fn, "pandas.core.generic", "NDFrame.fillna", "pandas/core/generic.py") ||
        !reads_namespace_of(fn, "pandas.core.generic"))
        return false;
    PyObject* defaults = PyFunction_GET_DEFAULTS(fn.ptr());
    PyObject* keywords = PyFunction_GET_KW_DEFAULTS(fn.ptr());
    if (defaults == nullptr || !PyTuple_CheckExact(defaults) || PyTuple_GET_SIZE(defaults) != 1 ||
        PyTuple_GET_ITEM(defaults, 0) != Py_None || keywords == nullptr || !PyDict_CheckExact(keywords) ||
        PyDict_GET_SIZE(keywords) != 5)
        return false;
    // Held: a lookup may run a caller's comparison, which could change them.
    py::object held_keywords = py::reinterpret_borrow<py::object>(keywords);
    py::object no_default = module_global("pandas._libs.lib", "no_default");
    const std::pair<const char*, PyObject*> expected[] = {
        {"method", Py_None}, {"axis", Py_None}, {"inplace", Py_False}, {"limit", Py_None}, {"downcast", no_default.ptr()}};
    for (const auto& [name, value] : expected) {
        PyObject* held = dict_entry(held_keywords.ptr(), name);
        if (held == nullptr || value == nullptr || held != value) return false;
    }
    return true;
}

// Whether `series` is exactly pandas' Series.
bool is_pandas_series(py::handle series) { return is_exactly(series, "pandas.core.series", "Series"); }

// The values of `series`, exactly pandas' Series, when it keeps them as
// numpy's array itself (as it does those of a numpy dtype, float64 and
// object among them); empty otherwise.
py::object array_values(py::handle series) {
    if (!is_pandas_series(series)) return {};
    py::object values = getattr_or_absent(series, "_values"_t);
    return values && is_ndarray(values) ? values : py::object();
}

// The keys of `column` (kernels/row_hashes.h) from its float values, when
// its fill is pandas' own and runs none but pandas' code until it has read
// them, as FilledColumn says; nothing otherwise.
std::optional<kernels::FilledFloatKeys> float_keys(py::handle column, py::handle fillna) {
    if (!PyMethod_Check(fillna.ptr()) || PyMethod_GET_SELF(fillna.ptr()) != column.ptr() ||
        !is_pandas_fillna(PyMethod_GET_FUNCTION(fillna.ptr())) || !fill_options_at_defaults())
        return std::nullopt;
    py::object values = array_values(column);
    if (!values) return std::nullopt;
    BufferView view(values, PyBUF_RECORDS_RO);
    if (!view || !holds_doubles(*view, 1)) return std::nullopt;
    return kernels::filled_float_keys(static_cast<const double*>(view->buf), static_cast<std::size_t>(view->shape[0]),
                                      view->strides[0] / static_cast<Py_ssize_t>(sizeof(double)));
}

// The keys of `filled`, the float column's fill made, from its own values:
// where it is exactly pandas' Series over numpy's array of objects, each
// exactly a float other than NaN or exactly the text "__NAN__", at least one
// the text, as a float column's fill with missing cells holds. Nothing
// otherwise. The fill's values are read as pandas' hashing would find them,
// whatever ran after the fill was made.
std::optional<kernels::FilledFloatKeys> filled_keys(py::handle filled) {
    py::object values = array_values(filled);
    if (!values) return std::nullopt;
    BufferView view(values, PyBUF_RECORDS_RO);
    if (!view || view->ndim != 1 || view->itemsize != sizeof(PyObject*) || view->format == nullptr ||
        std::string_view(view->format) != "O" || view->strides[0] % static_cast<Py_ssize_t>(sizeof(PyObject*)) != 0)
        return std::nullopt;
    const auto n = static_cast<std::size_t>(view->shape[0]);
    const Py_ssize_t step = view->strides[0] / static_cast<Py_ssize_t>(sizeof(PyObject*));
    auto* const* first = static_cast<PyObject* const*>(view->buf);
    auto at = [&](std::size_t i) { return first[static_cast<Py_ssize_t>(i) * step]; };
    // The array holds every element, and no code runs while they are read.
    bool text_seen = false;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* cell = at(i);
        if (PyFloat_CheckExact(cell)) {
            if (std::isnan(PyFloat_AS_DOUBLE(cell))) return std::nullopt;
        } else if (PyUnicode_CheckExact(cell) && PyUnicode_CompareWithASCIIString(cell, "__NAN__") == 0) {
            text_seen = true;
        } else {
            return std::nullopt;
        }
    }
    if (!text_seen) return std::nullopt;
    return kernels::float_keys_of(n, [&](std::size_t i) -> std::optional<double> {
        PyObject* cell = at(i);
        if (!PyFloat_CheckExact(cell)) return std::nullopt;
        return PyFloat_AS_DOUBLE(cell);
    });
}

// Whether pandas' registry of extension dtypes, which pandas' Series asks in
// turn to make a dtype named by text (the hashing's "uint64"), holds only
// dtypes of pandas' own.
bool dtype_registry_is_pandas() {
    py::object registry = module_global("pandas.core.dtypes.base", "_registry");
    if (!registry || !is_pandas_class(Py_TYPE(registry.ptr()))) return false;
    py::object dtypes = instance_field(registry, "dtypes");
    if (!dtypes || !PyList_CheckExact(dtypes.ptr())) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(dtypes.ptr()); ++i) {
        py::object dtype = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(dtypes.ptr(), i));
        if (!PyType_Check(dtype.ptr()) || !is_pandas_class(reinterpret_cast<PyTypeObject*>(dtype.ptr()))) return false;
    }
    return true;
}

// Whether `entry` is pandas' own hash_pandas_object, with its own defaults
// (index True, encoding "utf8", the default key, categorize True), down to
// the functions and classes its hashing of objects reaches by name and
// imports, at the pandas release the native hashes follow.
bool is_pandas_hashing(py::handle entry) {
    const char* module = "pandas.core.util.hashing";
    const char* file = "pandas/core/util/hashing.py";
    if (!is_pandas_release() || !entry.is(module_global(module, "hash_pandas_object")) ||
        !is_pandas_function(entry, module, "hash_pandas_object", file) || !reads_namespace_of(entry, module))
        return false;
    PyObject* defaults = PyFunction_GET_DEFAULTS(entry.ptr());
    if (defaults == nullptr || !PyTuple_CheckExact(defaults) || PyTuple_GET_SIZE(defaults) != 4 ||
        PyTuple_GET_ITEM(defaults, 0) != Py_True || !is_text(PyTuple_GET_ITEM(defaults, 1), "utf8") ||
        !is_text(PyTuple_GET_ITEM(defaults, 2), kernels::pandas_hash_key) || PyTuple_GET_ITEM(defaults, 3) != Py_True ||
        PyFunction_GET_KW_DEFAULTS(entry.ptr()) != nullptr)
        return false;
    // hash_pandas_object imports Series, _hash_ndarray Categorical, Index and
    // factorize, and Categorical._hash_pandas_object hash_array.
    if (!from_import_is_plain("pandas", {"Series", "Categorical", "Index", "factorize"}) ||
        !from_import_is_plain(module, {"hash_array"}) || !dtype_registry_is_pandas())
        return false;
    for (const char* name : {"Series", "Categorical", "Index"}) {
        py::object cls = module_global("pandas", name);
        if (!cls || !PyType_Check(cls.ptr()) || !is_pandas_class(reinterpret_cast<PyTypeObject*>(cls.ptr())))
            return false;
    }
    return is_pandas_function(module_global(module, "hash_array"), module, "hash_array", file) &&
           is_pandas_function(module_global(module, "_hash_ndarray"), module, "_hash_ndarray", file) &&
           is_compiled_function(module_global(module, "hash_object_array"), "pandas._libs.hashing",
                                "hash_object_array") &&
           is_pandas_function(module_global("pandas", "factorize"), "pandas.core.algorithms", "factorize",
                              "pandas/core/algorithms.py") &&
           is_pandas_function(class_attribute(module_global("pandas", "Categorical"), "_hash_pandas_object"),
                              "pandas.core.arrays.categorical", "Categorical._hash_pandas_object",
                              "pandas/core/arrays/categorical.py");
}

// Whether what pandas' hashing does with the index of `series` (it takes the
// index's length as it makes the Series of hashes) runs none but pandas' own
// code: the index is pandas' RangeIndex or MultiIndex (whose lengths are
// those of a range and of numpy's arrays), or of another class of pandas'
// own over numpy's array or an array of a class of pandas' own.
bool index_is_pandas(py::handle series) {
    if (!is_pandas_series(series)) return false;
    py::object index = getattr_or_absent(series, "index"_t);
    if (!index || !is_pandas_class(Py_TYPE(index.ptr()))) return false;
    if (is_exactly(index, "pandas.core.indexes.range", "RangeIndex") ||
        is_exactly(index, "pandas.core.indexes.multi", "MultiIndex"))
        return true;
    py::object data = instance_field(index, "_data");
    return data && (is_ndarray(data) || is_pandas_class(Py_TYPE(data.ptr())));
}

// The elements of `array` when it is exactly of the type `ndarray` (numpy's,
// not a subclass) and holds native unsigned 64-bit integers in one
// dimension, copied; nothing for any other object.
std::optional<std::vector<std::uint64_t>> uint64_sequence(py::handle array, py::handle ndarray) {
    if (reinterpret_cast<PyObject*>(Py_TYPE(array.ptr())) != ndarray.ptr()) return std::nullopt;
    BufferView view(array, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS);
    if (!view || view->ndim != 1 || view->itemsize != 8) return std::nullopt;
    std::string_view format = view->format ? view->format : "B";
    if (!format.empty() && (format[0] == '<' || format[0] == '=' || format[0] == '@')) format.remove_prefix(1);
    if (format != "Q" && format != "L") return std::nullopt;
    const auto* first = static_cast<const std::uint64_t*>(view->buf);
    return std::vector<std::uint64_t>(first, first + view->shape[0]);
}

// tuple(a) for `a` the numpy uint64 array holding `hashes`: the key the
// search makes of pandas' array, of numpy's own scalars. `ndarray`, numpy's
// ndarray type, makes the array over a copy of the hashes: numpy's C code,
// which no caller can replace, where a function of numpy's namespace could
// be.
py::object uint64_tuple(const std::vector<std::uint64_t>& hashes, py::handle ndarray) {
    py::object bytes = steal_or_throw(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(hashes.data()),
                                                                 static_cast<Py_ssize_t>(hashes.size() * 8)));
    py::object shape = py::make_tuple(hashes.size());
    py::object array = invoke(ndarray, shape, "uint64"_t, bytes);
    return steal_or_throw(PySequence_Tuple(array.ptr()));
}

}  // namespace

FilledColumn::FilledColumn(py::handle column, py::handle fillna, py::handle globals)
    : column_(py::reinterpret_borrow<py::object>(column)), fillna_(py::reinterpret_borrow<py::object>(fillna)) {
    auto keys = guarded([&] { return float_keys(column, fillna); }, [] { return std::optional<kernels::FilledFloatKeys>(); });
    float_fill_ = keys.has_value();
    if (keys && guarded(
                    [&] {
                        return carries_no_attrs(column) && allows_duplicate_labels(column) &&
                               hasher_read_is_pandas(globals);
                    },
                    [] { return false; }))
        keys_ = std::move(keys);
    else
        filled_ = invoke(fillna_, "__NAN__"_t);
}

py::object FilledColumn::made() {
    if (!filled_) filled_ = invoke(fillna_, "__NAN__"_t);
    return filled_;
}

SeenHashes::SeenHashes(py::list duplicate_cols) : duplicate_cols_(std::move(duplicate_cols)) {
    PyTypeObject* ndarray = guarded([] { return ndarray_type(); }, [] { return static_cast<PyTypeObject*>(nullptr); });
    if (ndarray != nullptr)
        ndarray_ = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(ndarray));
    else
        native_ = false;
}

bool SeenHashes::add_native(py::handle label, FilledColumn& filled, py::handle hash_pandas_object) {
    // The options again: pandas' hashing reads them as it runs, now. The
    // index is the filled column's, which is the column's own until made.
    if (!ndarray_ || !filled.float_fill_ || !guarded(
                                   [&] {
                                       return is_pandas_hashing(hash_pandas_object) && fill_options_at_defaults() &&
                                              index_is_pandas(filled.filled_ ? filled.filled_ : filled.column_);
                                   },
                                   [] { return false; }))
        return false;
    // A fill made is hashed as it is now: code may have run since it was made.
    std::optional<kernels::FilledFloatKeys> keys =
        filled.filled_ ? guarded([&] { return filled_keys(filled.filled_); },
                                 [] { return std::optional<kernels::FilledFloatKeys>(); })
                       : std::move(filled.keys_);
    filled.keys_.reset();
    if (!keys) return false;
    if (native_)
        record(index_.find_or_add(std::move(*keys)), label);
    else
        add_tuple(label, uint64_tuple(index_.hashes(std::move(*keys)), ndarray_));
    return true;
}

void SeenHashes::add(py::handle label, py::handle hashes) {
    if (native_) {
        auto sequence = guarded([&] { return uint64_sequence(hashes, ndarray_); },
                                [] { return std::optional<std::vector<std::uint64_t>>(); });
        if (sequence) return record(index_.find_or_add(std::move(*sequence)), label);
    }
    py::object key = steal_or_throw(PySequence_Tuple(hashes.ptr()));
    if (native_) to_tuples();
    add_tuple(label, key);
}

void SeenHashes::record(std::optional<std::size_t> earlier, py::handle label) {
    if (earlier)
        append(duplicate_cols_, py::make_tuple(label, labels_[*earlier]));
    else
        labels_.push_back(py::reinterpret_borrow<py::object>(label));
}

void SeenHashes::to_tuples() {
    native_ = false;
    for (std::size_t at = 0; at < index_.size(); ++at)
        set_item(tuples_, uint64_tuple(index_.hashes(at), ndarray_), labels_[at]);
    index_ = kernels::RowHashIndex();
    labels_.clear();
}

void SeenHashes::add_tuple(py::handle label, py::handle key) {
    if (contains(tuples_, key))
        append(duplicate_cols_, py::make_tuple(label, item(tuples_, key)));
    else
        set_item(tuples_, key, label);
}

}  // namespace corvane
