// The duplicate-column search's way into its native path. The search keys
// each column by its row hashes,
//     key = tuple(pd.util.hash_pandas_object(df[c].fillna("__NAN__"), index=False).to_numpy())
// and pairs it with the first column of an equal key. pandas makes the hashes
// of a float column with missing cells slowly: it turns the filled column
// into objects, factorizes them and hashes each level's text through a
// fallback that formats every float on its own. kernels/row_hashes.h makes
// the same hashes from the floats, and compares sequences of hashes without
// making a tuple of them.
#pragma once

#include "../kernels/row_hashes.h"
#include "../py.h"

#include <optional>
#include <vector>

namespace corvane {

// df[c].fillna("__NAN__") as the search makes it, and whether pandas' fill is
// that of a float column with missing cells, which may be hashed natively:
// `column` is exactly pandas' Series over numpy's array of native float64
// values holding at least one NaN, `fillna` is pandas' own NDFrame.fillna
// bound to it, importing through the interpreter's own __import__, and the
// pandas options the fill reads are at their defaults.
//
// Such a fill is left out, the column's values kept in its place, unless a
// caller could see that: the column carries attrs (which the fill
// deep-copies), its flags disallow duplicate labels (the fill then checks
// the index for them, and raises on one), or the search's next step, reading
// pd.util.hash_pandas_object through the module's namespace `globals`, may
// run code other than pandas' own (a rebound `pd`, a caller's import hook),
// which could change what a fill made later would give. The fill is then made
// at once, and hashed natively from its own values. A check that cannot be
// made is no proof: the fill is made at once, and not hashed natively.
class FilledColumn {
public:
    FilledColumn(py::handle column, py::handle fillna, py::handle globals);

    // The filled column, made now if it was left out.
    py::object made();

private:
    friend class SeenHashes;
    py::object column_;
    py::object fillna_;
    py::object filled_;
    bool float_fill_ = false;
    // The column's keys, while its fill is left out.
    std::optional<kernels::FilledFloatKeys> keys_;
};

// The search's `seen`: {key: the first column with it}, and the pairs found,
// appended to `duplicate_cols` as the search finds them.
//
// Keys that are sequences of 64-bit hashes (pandas' uint64 array, or a float
// column's hashes made natively) are compared whole: two such tuples are
// equal exactly when the sequences are. A key in any other form (a caller's
// hashing that gives Python ints, say) turns the store into the dict the
// search itself keeps, with the keys met so far made as tuples of the numpy
// scalars pandas' array would give, in the order met, so that every later
// key is compared as tuples compare.
//
// Both forms need numpy's ndarray type: to know pandas' array, and to make
// the tuples of the keys held as sequences. It is taken once, when the search
// begins, from numpy's namespace; a type of numpy's C code, it stays numpy's
// whatever happens to numpy's module during the search. Without it, every key
// is a tuple from the start, made as the search makes it.
class SeenHashes {
public:
    explicit SeenHashes(py::list duplicate_cols);

    // The native path, one call: when the fill is a float column's and
    // `hash_pandas_object` (as the search just read it) is provably pandas'
    // own, with pandas' options still at their defaults and an index of
    // pandas' own, the fill's row hashes, made natively from the column's
    // values kept or the fill's own, are recorded under `label` as add()
    // would record pandas' array; true then. False, having done nothing,
    // otherwise.
    bool add_native(py::handle label, FilledColumn& filled, py::handle hash_pandas_object);

    // key = tuple(hashes)
    // if key in seen: duplicate_cols.append((label, seen[key])) else: seen[key] = label
    void add(py::handle label, py::handle hashes);

private:
    // (label, the first column with the same hashes), or the label stored.
    void record(std::optional<std::size_t> earlier, py::handle label);
    // Moves every stored sequence into `tuples_`, as the search's dict holds them.
    void to_tuples();
    // Records `key` in `tuples_` as the search does.
    void add_tuple(py::handle label, py::handle key);

    py::list duplicate_cols_;
    py::object ndarray_;              // numpy's ndarray type, or empty
    kernels::RowHashIndex index_;
    std::vector<py::object> labels_;  // of the index's sequences, in its order
    bool native_ = true;              // whether every key so far was a sequence of 64-bit hashes
    py::dict tuples_;                 // the keys once one was not
};

}  // namespace corvane
