// Average-tie ranks of a float column the way pandas ranks one for
// DataFrame.corr: NaN stays NaN and is left out, every other value (the
// infinities too) takes part; a run of equal values (-0.0 equals 0.0) that
// follows `seen` smaller values holds the ranks seen + 1 .. seen + dups and
// each of its values gets their integer sum divided by dups.
//
// Sorting is a radix sort over keys that order the doubles as numbers, which
// beats a comparison sort severalfold on columns of many thousand rows.
#pragma once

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
// equal values begins (bit k set: rows[k] differs from rows[k - 1]).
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

// The rank that a run of `dups` values gets after `seen` smaller ones.
inline double run_rank(std::uint64_t seen, std::uint64_t dups) {
    std::uint64_t sum_ranks = dups * seen + dups * (dups + 1) / 2;
    return static_cast<double>(sum_ranks) / static_cast<double>(dups);
}

// Writes the rank of each of the n values into ranks[i], and their order.
inline void average_ranks(const double* values, std::size_t n, double* ranks, ValueOrder& order) {
    std::vector<std::uint64_t> keys;
    order.rows.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(values[i])) {
            ranks[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        keys.push_back(order_key(values[i]));
        order.rows.push_back(static_cast<std::uint32_t>(i));
    }
    sort_by_key(keys, order.rows);
    const std::size_t m = keys.size();
    order.run_starts.assign(m / 64 + 1, 0);
    for (std::size_t begin = 0, end; begin < m; begin = end) {
        order.run_starts[begin >> 6] |= std::uint64_t{1} << (begin & 63);
        for (end = begin + 1; end < m && keys[end] == keys[begin]; ++end) {
        }
        double rank = run_rank(begin, end - begin);
        for (std::size_t k = begin; k < end; ++k) ranks[order.rows[k]] = rank;
    }
    order.run_starts[m >> 6] |= std::uint64_t{1} << (m & 63);
}

// The ranks of a column's values on a subset of its rows (given as bits, 64
// rows to a word, none of them NaN) among themselves, written at out[row] for
// each row of the subset; other entries of `out` are left undefined.
inline void subset_average_ranks(const ValueOrder& order, const std::uint64_t* subset, double* out) {
    auto member = [subset](std::uint32_t row) -> std::uint64_t { return (subset[row >> 6] >> (row & 63)) & 1; };
    const std::uint32_t* rows = order.rows.data();
    const std::size_t m = order.rows.size();
    std::uint64_t seen = 0;
    for (std::size_t begin = 0, end; begin < m; begin = end) {
        end = begin + 1;
        if (order.starts_run(end)) {
            // A value without ties, the common case: its rank is written even
            // for a row outside the subset, which nobody reads.
            out[rows[begin]] = static_cast<double>(seen + 1);
            seen += member(rows[begin]);
            continue;
        }
        std::uint64_t dups = member(rows[begin]);
        for (; !order.starts_run(end); ++end) dups += member(rows[end]);
        if (dups == 0) continue;
        double rank = run_rank(seen, dups);
        for (std::size_t k = begin; k < end; ++k) out[rows[k]] = rank;
        seen += dups;
    }
}

}  // namespace corvane::kernels
