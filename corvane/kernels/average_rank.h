// Average-tie ranks of a float column the way pandas ranks one for
// DataFrame.corr: NaN stays NaN and is left out, every other value (the
// infinities too) takes part; a run of equal values (-0.0 equals 0.0) that
// follows `seen` smaller values holds the ranks seen + 1 .. seen + dups and
// each of its values gets their integer sum divided by dups.
//
// Sorting is a radix sort over keys that order the doubles as numbers, which
// beats a comparison sort severalfold on columns of many thousand rows.
#pragma once

#include "correlation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::kernels {

// A column's rows that are not NaN, by ascending value, and where each run of
// equal values begins (bit k set: rows[k] differs from rows[k - 1]; the bit
// past the last row is set too).
struct ValueOrder {
    std::vector<std::uint32_t> rows;
    std::vector<std::uint64_t> run_starts;

    bool starts_run(std::size_t k) const { return (run_starts[k >> 6] >> (k & 63)) & 1; }
};

// An unsigned key in the order of the values (not NaN), equal for -0.0 and 0.0.
inline std::uint64_t order_key(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    if (v == 0) u = 0;
    return (u >> 63) ? ~u : u | (std::uint64_t{1} << 63);
}

inline constexpr int digit_bits = 11;
inline constexpr int n_digits = (64 + digit_bits - 1) / digit_bits;
inline constexpr std::size_t n_buckets = std::size_t{1} << digit_bits;
// Below this many values a comparison sort is cheaper than the histograms.
inline constexpr std::size_t radix_threshold = 1024;

inline std::size_t radix_digit(std::uint64_t key, int d) { return (key >> (d * digit_bits)) & (n_buckets - 1); }

// Sorts keys (and rows along) ascending: least significant digit first,
// skipping a digit that every key shares.
inline void radix_sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows) {
    const std::size_t n = keys.size();
    std::vector<std::array<std::uint32_t, n_buckets>> counts(n_digits);
    for (auto& c : counts) c.fill(0);
    for (std::uint64_t k : keys)
        for (int d = 0; d < n_digits; ++d) ++counts[d][radix_digit(k, d)];
    std::vector<std::uint64_t> keys2(n);
    std::vector<std::uint32_t> rows2(n);
    for (int d = 0; d < n_digits; ++d) {
        auto& c = counts[d];
        if (c[radix_digit(keys[0], d)] == n) continue;
        std::uint32_t sum = 0;
        for (auto& slot : c) sum += std::exchange(slot, sum);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t to = c[radix_digit(keys[i], d)]++;
            keys2[to] = keys[i];
            rows2[to] = rows[i];
        }
        keys.swap(keys2);
        rows.swap(rows2);
    }
}

inline void sort_by_key(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows) {
    if (keys.size() >= radix_threshold) return radix_sort(keys, rows);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) pairs[i] = {keys[i], rows[i]};
    std::sort(pairs.begin(), pairs.end());
    for (std::size_t i = 0; i < keys.size(); ++i) std::tie(keys[i], rows[i]) = pairs[i];
}

// Twice the average rank of a run of `dups` equal values after `seen` smaller
// ones: they hold the ranks seen + 1 .. seen + dups, whose mean is a whole or
// a half number. pandas divides the ranks' integer sum by dups, which gives
// that number exactly, and so does rank_of below: the kernels keep ranks in
// 32 bits as twice their value.
inline std::uint32_t twice_run_rank(std::size_t seen, std::size_t dups) {
    return static_cast<std::uint32_t>(2 * seen + dups + 1);
}

inline double rank_of(std::uint32_t twice) { return 0.5 * static_cast<double>(twice); }

// Column j's order. Its values are read once, into the sort keys.
inline ValueOrder value_order(const StridedMatrix& m, std::size_t j) {
    ValueOrder order;
    std::vector<std::uint64_t> keys;
    keys.reserve(m.n_rows);
    order.rows.reserve(m.n_rows);
    for (std::size_t i = 0; i < m.n_rows; ++i) {
        const double v = m.at(i, j);
        if (std::isnan(v)) continue;
        keys.push_back(order_key(v));
        order.rows.push_back(static_cast<std::uint32_t>(i));
    }
    sort_by_key(keys, order.rows);
    order.rows.shrink_to_fit();
    const std::size_t n = keys.size();
    order.run_starts.assign(n / 64 + 1, 0);
    for (std::size_t k = 0; k <= n; ++k)
        if (k == 0 || k == n || keys[k] != keys[k - 1]) order.run_starts[k >> 6] |= std::uint64_t{1} << (k & 63);
    return order;
}

// Twice the rank of each of the order's values among all of them, at
// twice[row]; the entries of the other rows are left as they are.
inline void average_ranks(const ValueOrder& order, std::uint32_t* twice) {
    const std::uint32_t* rows = order.rows.data();
    for (std::size_t begin = 0, end; begin < order.rows.size(); begin = end) {
        for (end = begin + 1; !order.starts_run(end); ++end) {
        }
        const std::uint32_t rank = twice_run_rank(begin, end - begin);
        for (std::size_t k = begin; k < end; ++k) twice[rows[k]] = rank;
    }
}

// Twice the ranks of a column's values on a subset of its rows (given as
// bits, 64 rows to a word, none of them NaN) among themselves, at twice[row]
// for each row of the subset; other entries are left undefined.
inline void subset_average_ranks(const ValueOrder& order, const std::uint64_t* subset, std::uint32_t* twice) {
    auto member = [subset](std::uint32_t row) -> std::size_t { return (subset[row >> 6] >> (row & 63)) & 1; };
    const std::uint32_t* rows = order.rows.data();
    const std::size_t m = order.rows.size();
    std::size_t seen = 0;
    for (std::size_t begin = 0, end; begin < m; begin = end) {
        end = begin + 1;
        if (order.starts_run(end)) {
            // A value without ties, the common case: its rank is written even
            // for a row outside the subset, which nobody reads.
            twice[rows[begin]] = twice_run_rank(seen, 1);
            seen += member(rows[begin]);
            continue;
        }
        std::size_t dups = member(rows[begin]);
        for (; !order.starts_run(end); ++end) dups += member(rows[end]);
        if (dups == 0) continue;
        const std::uint32_t rank = twice_run_rank(seen, dups);
        for (std::size_t k = begin; k < end; ++k) twice[rows[k]] = rank;
        seen += dups;
    }
}

}  // namespace corvane::kernels
