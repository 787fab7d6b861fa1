/*
 * Keeps each distinct row-hash sequence met and finds a new one among them by a linear scan, the
 * first equal one winning. Plain hash sequences are screened by fingerprint before a full
 * comparison. Float columns are held as keys, and their row hashes are made lazily as a growing
 * prefix, only as far as a comparison or a full request reaches. Hashes of non-missing keys pass
 * through one direct-mapped cache shared by all sequences.
 */
#include "row_hashes.h"

#include "float_text.h"
#include "siphash.h"
#include "witness.h"

#include <cmath>
#include <cstring>

namespace corvane::kernels {
namespace {

// pandas' hash of a text: SipHash-2-4 of its bytes under the default key,
// redistributed.
std::uint64_t text_hash(const char* text, std::size_t length) {
    return redistribute(siphash24(reinterpret_cast<const std::uint8_t*>(text), length,
                                  reinterpret_cast<const std::uint8_t*>(pandas_hash_key)));
}

// A NaN's bits that are never a key, marking a free entry of the cache.
constexpr std::uint64_t no_key = ~std::uint64_t{0};

// 2^12 = 4096 cache slots, picked by the top 12 bits of the multiplied key.
constexpr int recent_bits = 12;

// Multiplying after each xor makes the fingerprint depend on the order of the hashes.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; }

}  // namespace

std::optional<FilledFloatKeys> filled_float_keys(const double* first, std::size_t n, std::ptrdiff_t step) {
    auto at = [&](std::size_t i) { return first[static_cast<std::ptrdiff_t>(i) * step]; };
    // This scan only decides whether a NaN exists; the keys are then built for all n cells.
    std::size_t first_missing = 0;
    while (first_missing < n && !std::isnan(at(first_missing))) ++first_missing;
    if (first_missing == n) return std::nullopt;
    return float_keys_of(n, [&](std::size_t i) -> std::optional<double> {
        const double v = at(i);
        if (std::isnan(v)) return std::nullopt;
        return v;
    });
}

std::optional<std::size_t> RowHashIndex::find_or_add(std::vector<std::uint64_t> hashes) {
    Sequence sequence{false, std::move(hashes), {}, 0};
    sequence.fingerprint = sequence.values.size();
    for (std::uint64_t h : sequence.values) sequence.fingerprint = mix(sequence.fingerprint, h);
    return find_or_add(std::move(sequence));
}

std::optional<std::size_t> RowHashIndex::find_or_add(FilledFloatKeys column) {
    // Counted on every call, whether or not an equal sequence is already stored.
    Counts::note(corvane_kernel_counts.float_columns_keyed);
    return find_or_add(Sequence{true, std::move(column.keys), {}, 0});
}

std::vector<std::uint64_t> RowHashIndex::hashes(std::size_t at) { return all_hashes(sequences_[at]); }

std::vector<std::uint64_t> RowHashIndex::hashes(FilledFloatKeys column) {
    Counts::note(corvane_kernel_counts.float_columns_keyed);
    Sequence s{true, std::move(column.keys), {}, 0};
    return all_hashes(s);
}

std::vector<std::uint64_t> RowHashIndex::all_hashes(Sequence& s) {
    if (!s.floats) return s.values;
    // Asking for the last row makes the hash of every earlier row as well.
    if (!s.values.empty()) row_hash(s, s.values.size() - 1);
    return s.made;
}

std::optional<std::size_t> RowHashIndex::find_or_add(Sequence sequence) {
    for (std::size_t at = 0; at < sequences_.size(); ++at)
        if (equal(sequences_[at], sequence)) return at;
    sequences_.push_back(std::move(sequence));
    return std::nullopt;
}

bool RowHashIndex::equal(Sequence& a, Sequence& b) {
    const std::size_t n = a.values.size();
    if (b.values.size() != n) return false;
    if (!a.floats && !b.floats) return a.fingerprint == b.fingerprint && a.values == b.values;
    // With a float side, rows are compared by hash; the first unequal row returns, so hashes are
    // made only up to it.
    for (std::size_t i = 0; i < n; ++i) {
        // Equal keys of two float columns have equal hashes.
        if (a.floats && b.floats && a.values[i] == b.values[i]) continue;
        if (row_hash(a, i) != row_hash(b, i)) return false;
    }
    return true;
}

std::uint64_t RowHashIndex::row_hash(Sequence& s, std::size_t row) {
    if (!s.floats) return s.values[row];
    // Noted once per sequence, when its first hash is made.
    if (s.made.empty()) Counts::note(corvane_kernel_counts.float_columns_hashed);
    while (s.made.size() <= row) s.made.push_back(key_hash(s.values[s.made.size()]));
    return s.made[row];
}

std::uint64_t RowHashIndex::key_hash(std::uint64_t key) {
    if (key == FilledFloatKeys::missing) return text_hash("__NAN__", 7);
    // Slots start at no_key, which no key reaching here equals: missing keys return above, and the
    // rest come from non-NaN doubles.
    if (recent_.empty()) recent_.assign(std::size_t{1} << recent_bits, Recent{no_key, 0});
    Recent& entry = recent_[(key * 0x9E3779B97F4A7C15ull) >> (64 - recent_bits)];
    // A different key in the slot is evicted by this one.
    if (entry.key != key) {
        double v;
        std::memcpy(&v, &key, sizeof v);
        char text[float_text_capacity];
        entry = {key, text_hash(text, float_text(v, text))};
    }
    return entry.hash;
}

}  // namespace corvane::kernels
