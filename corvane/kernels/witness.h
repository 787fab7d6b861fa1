// Counts of what the kernels computed. A native path that falls back to the
// library inside still gives every result right, so only a count shows that
// the kernels ran; the tests read it (its symbol is in the module's symbol
// table, not among its exports). Plain C++: no Python.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvane::kernels {

struct Counts {
    std::atomic<std::uint64_t> correlation_matrices;  // Pearson and Spearman matrices computed
    std::atomic<std::uint64_t> float_columns_keyed;   // float columns with missing cells held by their values
    std::atomic<std::uint64_t> float_columns_hashed;  // such columns whose row hashes were made, in part or whole

    // One more of `what`; relaxed, since the count orders nothing.
    static void note(std::atomic<std::uint64_t>& what) { what.fetch_add(1, std::memory_order_relaxed); }
};

// The tests read the counts in place, as three consecutive plain 64-bit
// integers in the order above: each counter must be one, with no lock beside
// it, and nothing between them.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint64_t>) == sizeof(std::uint64_t) &&
              alignof(std::atomic<std::uint64_t>) == alignof(std::uint64_t));
static_assert(std::is_standard_layout_v<Counts>);
static_assert(offsetof(Counts, correlation_matrices) == 0 * sizeof(std::uint64_t) &&
              offsetof(Counts, float_columns_keyed) == 1 * sizeof(std::uint64_t) &&
              offsetof(Counts, float_columns_hashed) == 2 * sizeof(std::uint64_t) &&
              sizeof(Counts) == 3 * sizeof(std::uint64_t));

}  // namespace corvane::kernels

// The one instance, under a plain name the tests look up.
extern "C" corvane::kernels::Counts corvane_kernel_counts;
