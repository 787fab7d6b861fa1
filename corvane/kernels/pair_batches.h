// Pairs of columns that run on their own common rows, batch_lanes of them side
// by side. A lane takes its pair's values on the common rows, in row order, as
// steps 0, 1, 2, ...; the lanes of a batch go through the steps they all have
// together, a window of steps at a time, and each finishes its own remaining
// steps alone.
#pragma once

#include "finite_rows.h"
#include "ordered_sums.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::kernels {

// x is the later column, the first variable of pandas' pair (x == y on the
// diagonal). same_rows: both columns have the same finite rows.
struct Pair {
    std::uint32_t x, y;
    std::uint32_t common;  // rows, at most max_correlation_rows
    bool same_rows;
};

// A batch's lanes read their columns through `Column`: column[row] is the
// value at a row, as a double, and column.word(w, scratch) gives the values of
// rows 64w .. 64w + 63 (those there are) as `a` with a[k] the value of row
// 64w + k, possibly written into scratch, room for 64 doubles.
template <class Column>
struct Batch {
    const Pair* pairs;  // fewest common rows first
    std::size_t size;
    Column xs[batch_lanes]{};  // each lane's values
    Column ys[batch_lanes]{};
    std::size_t done = 0;             // steps that every lane has taken
    std::size_t next[batch_lanes]{};  // the row each lane looks at next
};

// The n pairs from `pairs` on, cut into batches.
template <class Column>
std::vector<Batch<Column>> make_batches(const Pair* pairs, std::size_t n) {
    std::vector<Batch<Column>> batches;
    for (std::size_t first = 0; first < n; first += batch_lanes)
        batches.push_back(Batch<Column>{pairs + first, std::min(batch_lanes, n - first)});
    return batches;
}

// Steps of one window: the interleaved values stay in the first-level cache.
inline constexpr std::size_t window_steps = 128;

// The common rows of a lane's pair in word w.
inline std::uint64_t common_word(const FiniteRows& f, const Pair& p, std::size_t w) {
    return f.column(p.x)[w] & f.column(p.y)[w];
}

// How many steps the lane has from its next row to row `end` (a multiple of
// 64, or the number of rows), counted up to `cap`.
template <class Column>
std::size_t steps_before(const FiniteRows& f, const Batch<Column>& b, std::size_t lane, std::size_t end,
                                std::size_t cap) {
    if (b.next[lane] >= end) return 0;
    const Pair& p = b.pairs[lane];
    std::size_t w = b.next[lane] >> 6, n = 0;
    std::uint64_t bits = common_word(f, p, w) & (~std::uint64_t{0} << (b.next[lane] & 63));
    const std::size_t end_word = (end + 63) >> 6;
    for (;;) {
        n += static_cast<std::size_t>(__builtin_popcountll(bits));
        if (n >= cap || ++w >= end_word) return std::min(n, cap);
        bits = common_word(f, p, w);
    }
}

// Copies the lane's next n steps (it has them; n >= 1) into the window, the
// value of step t at [t * batch_lanes].
template <class Column>
void take_steps(const FiniteRows& f, Batch<Column>& b, std::size_t lane, std::size_t n, double* bx, double* by) {
    const Pair& p = b.pairs[lane];
    const Column &xs = b.xs[lane], &ys = b.ys[lane];
    double x_scratch[64], y_scratch[64];
    std::size_t w = b.next[lane] >> 6, k = 0;
    std::uint64_t bits = common_word(f, p, w) & (~std::uint64_t{0} << (b.next[lane] & 63));
    auto xw = xs.word(w, x_scratch);
    auto yw = ys.word(w, y_scratch);
    for (const double* const stop = bx + n * batch_lanes; bx != stop; bx += batch_lanes, by += batch_lanes) {
        if (bits == 0) {
            do bits = common_word(f, p, ++w);
            while (bits == 0);
            xw = xs.word(w, x_scratch);
            yw = ys.word(w, y_scratch);
        }
        k = static_cast<std::size_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        *bx = xw[k];
        *by = yw[k];
    }
    b.next[lane] = w * 64 + k + 1;
}

// Takes the batch through the steps that all its lanes have below row `end`
// (a multiple of 64, or the number of rows): lanes(bx, by, first_step, n) gets
// them a window at a time.
template <class Column, class Lanes>
void advance_batch(const FiniteRows& f, Batch<Column>& b, std::size_t end, Lanes&& lanes) {
    // Zeroed so that the lanes a partial batch leaves unused hold defined
    // values for the vector loops, which run over every lane.
    alignas(64) double bx[window_steps * batch_lanes]{}, by[window_steps * batch_lanes]{};
    for (;;) {
        std::size_t least = window_steps;
        for (std::size_t l = 0; l < b.size; ++l) least = std::min(least, steps_before(f, b, l, end, least));
        if (least == 0) return;
        for (std::size_t l = 0; l < b.size; ++l) take_steps(f, b, l, least, bx + l, by + l);
        lanes(bx, by, b.done, least);
        b.done += least;
        if (least < window_steps) return;
    }
}

// The steps of each lane beyond those the batch took together, one lane at a
// time: step(lane, step, vx, vy).
template <class Column, class Step>
void finish_batch(const FiniteRows& f, Batch<Column>& b, Step&& step) {
    for (std::size_t l = 0; l < b.size; ++l) {
        const Pair& p = b.pairs[l];
        for (std::size_t i = b.next[l], t = b.done; t < p.common; ++i)
            if ((common_word(f, p, i >> 6) >> (i & 63)) & 1) step(l, t++, b.xs[l][i], b.ys[l][i]);
    }
}

}  // namespace corvane::kernels
