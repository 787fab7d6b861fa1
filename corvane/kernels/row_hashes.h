// The distinct sequences of 64-bit row hashes that the duplicate-column search
// has met, in the order met. A sequence is given either as it is (what
// pandas' hashing made) or, for a float column with missing cells, as the
// column's values: pandas would hash such a column after filling its missing
// cells with the text "__NAN__", hashing each distinct value's text, and
// those hashes are made here only as far as a comparison needs them. Plain
// C++: no Python inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace corvane::kernels {

// A float column with missing cells as the duplicate search hashes it, by
// its values: each value's bits, one key for every missing cell, and every
// zero under the bits of the column's first zero (pandas shows 0.0 and -0.0,
// one level, as the first of them). Equal keys stand for equal row hashes.
struct FilledFloatKeys {
    // The key of every missing cell: a NaN's bits, which no value's key is.
    static constexpr std::uint64_t missing = 0x7FF8000000000000ull;

    std::vector<std::uint64_t> keys;
};

// The keys of `n` cells, cell i being `value_at(i)`: a double other than NaN,
// or nothing for a cell filled with "__NAN__".
template <class ValueAt>
FilledFloatKeys float_keys_of(std::size_t n, ValueAt value_at) {
    FilledFloatKeys column{std::vector<std::uint64_t>(n)};
    bool zero_seen = false;
    std::uint64_t zero_key = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> v = value_at(i);
        std::uint64_t key = FilledFloatKeys::missing;
        if (v) {
            std::memcpy(&key, &*v, sizeof key);
            if (*v == 0) {
                if (!zero_seen) {
                    zero_key = key;
                    zero_seen = true;
                }
                key = zero_key;
            }
        }
        column.keys[i] = key;
    }
    return column;
}

// The keys of the `n` doubles at `first`, `step` doubles apart, a NaN being a
// missing cell; nothing when none of them is missing, since pandas then
// hashes the numbers.
std::optional<FilledFloatKeys> filled_float_keys(const double* first, std::size_t n, std::ptrdiff_t step);

class RowHashIndex {
public:
    // The position of the first stored sequence equal to `hashes`; nothing,
    // after storing it, when there is none.
    std::optional<std::size_t> find_or_add(std::vector<std::uint64_t> hashes);

    // The same for the row hashes pandas gives a float column with missing
    // cells once they are filled with "__NAN__" (with hash_pandas_object's
    // defaults).
    std::optional<std::size_t> find_or_add(FilledFloatKeys column);

    // How many sequences are stored, and the whole of the one at `at` (a
    // float column's hashes all made now).
    std::size_t size() const { return sequences_.size(); }
    std::vector<std::uint64_t> hashes(std::size_t at);

    // The row hashes of a float column with missing cells, all made now.
    std::vector<std::uint64_t> hashes(FilledFloatKeys column);

private:
    struct Sequence {
        bool floats;
        // The hashes, or the float column's keys.
        std::vector<std::uint64_t> values;
        // For floats: the hashes of the first rows, made so far.
        std::vector<std::uint64_t> made;
        // For hashes: a mix of them all, to tell most unequal sequences apart
        // at once.
        std::uint64_t fingerprint = 0;
    };

    std::optional<std::size_t> find_or_add(Sequence sequence);
    std::vector<std::uint64_t> all_hashes(Sequence& s);
    bool equal(Sequence& a, Sequence& b);
    std::uint64_t row_hash(Sequence& s, std::size_t row);
    std::uint64_t key_hash(std::uint64_t key);

    std::vector<Sequence> sequences_;

    // The hashes of recent keys: a key's hash depends on the key alone, so a
    // small direct-mapped cache spares a repeated value its text and hash.
    struct Recent {
        std::uint64_t key, hash;
    };
    std::vector<Recent> recent_;
};

}  // namespace corvane::kernels
