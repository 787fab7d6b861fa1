// The two matrices, defined inline: correlation.cpp compiles them once for
// each instruction set it chooses from.
//
// The matrices come from two kinds of work. Columns with the same finite rows
// form a group, and in a group of several columns every pair runs over the
// same rows: the per-column parts of pandas' sums (Welford's residuals,
// centred ranks) are computed once per column, and the pairs' cross sums come
// out of one lower-triangle matrix product with the sums kept in row order.
// Every other pair runs on its own common rows, in batches (pair_batches.h).
#pragma once

#include "average_rank.h"
#include "finite_rows.h"
#include "ordered_sums.h"
#include "pair_batches.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace corvane::kernels {

inline constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Groups smaller than this take the batched path, which wastes nothing on
// the padding of a product block.
inline constexpr std::size_t min_product_group = 4;

// Rows of a group's panel.
inline constexpr std::size_t panel_rows = 128;

struct Output {
    double* out;
    std::size_t n_cols;
    void set(std::size_t x, std::size_t y, double v) const { out[x * n_cols + y] = out[y * n_cols + x] = v; }
};

inline bool in_product(const Grouping& g, std::size_t col) {
    return g.groups[g.group_of[col]].cols.size() >= min_product_group;
}

// The group's lower-triangle cross sums over its rows, panel by panel:
// fill(first_row, n, stride, panel_a, panel_d) writes n panel rows of the two
// factors and returns the panel of the second one (panel_d, or panel_a when
// both are the same).
template <class Fill>
inline std::vector<double> group_cross_sums(const Group& g, Fill&& fill) {
    const std::size_t q = g.cols.size(), stride = panel_stride(q);
    std::vector<double> acc(stride * stride, 0.0), a(panel_rows * stride, 0.0), d(panel_rows * stride, 0.0);
    for (std::size_t first = 0; first < g.rows.size(); first += panel_rows) {
        std::size_t n = std::min(panel_rows, g.rows.size() - first);
        const double* second = fill(first, n, stride, a.data(), d.data());
        add_lower_products(a.data(), second, n, q, stride, acc.data());
    }
    return acc;
}

// Copies the group's rows first .. first + n - 1 of its columns in `source`
// (values, or ranks) into a panel.
inline void pack_panel(const Group& g, const ColumnMatrix& source, std::size_t first, std::size_t n,
                       std::size_t stride, double* panel) {
    const std::uint32_t* rows = g.rows.data() + first;
    for (std::size_t j = 0; j < g.cols.size(); ++j) {
        const double* col = source.column(g.cols[j]);
        for (std::size_t t = 0; t < n; ++t) panel[t * stride + j] = col[rows[t]];
    }
}

// The coefficients of the group's pairs from its cross sums, whose diagonal
// holds each column's own sum of squares.
inline void write_group(const Group& g, const std::vector<double>& acc, const Output& out) {
    const std::size_t q = g.cols.size(), stride = panel_stride(q);
    for (std::size_t x = 0; x < q; ++x)
        for (std::size_t y = 0; y <= x; ++y)
            out.set(g.cols[x], g.cols[y],
                    g.rows.empty() ? nan_value
                                   : coefficient(acc[x * stride + y], acc[x * stride + x], acc[y * stride + y]));
}

// Every pair outside the product groups that shares a finite row, fewest
// common rows first; the others get NaN now.
inline std::vector<Pair> batched_pairs(const FiniteRows& f, const Grouping& g, const Output& out) {
    std::vector<Pair> pairs;
    for (std::size_t x = 0; x < out.n_cols; ++x)
        for (std::size_t y = 0; y <= x; ++y) {
            const bool same_rows = g.group_of[x] == g.group_of[y];
            if (same_rows && in_product(g, x)) continue;
            std::size_t n = f.common_count(x, y);
            if (n == 0)
                out.set(x, y, nan_value);
            else
                pairs.push_back(Pair{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), n, same_rows});
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.common < b.common; });
    return pairs;
}

template <class Lanes>
inline void write_batch(const Batch& b, const Lanes& s, const Output& out) {
    for (std::size_t l = 0; l < b.size; ++l)
        out.set(b.pairs[l].x, b.pairs[l].y, coefficient(s.cross[l], s.ssq_x[l], s.ssq_y[l]));
}

inline void pearson_groups(const ColumnMatrix& m, const Grouping& g, const Output& out) {
    for (const Group& group : g.groups) {
        if (group.cols.size() < min_product_group) continue;
        std::vector<double> mean(panel_stride(group.cols.size()), 0.0);
        auto acc = group_cross_sums(group, [&](std::size_t first, std::size_t n, std::size_t stride, double* a,
                                               double* d) -> const double* {
            pack_panel(group, m, first, n, stride, a);
            welford_residuals(a, d, n, first, stride, mean.data());
            return d;
        });
        write_group(group, acc, out);
    }
}

// Rows of a window of the batched Pearson pairs: every batch goes through one
// window of rows before the next window starts, so the columns' values are
// read from memory once, whatever the number of pairs.
inline std::size_t pearson_window_rows(std::size_t n_cols) {
    return std::max<std::size_t>(8, 1024 / (n_cols + 1)) * 64;
}

inline void pearson_batches(const ColumnMatrix& m, const FiniteRows& f, const std::vector<Pair>& pairs,
                            const Output& out) {
    std::vector<Batch> batches = make_batches(pairs);
    std::vector<PearsonLanes> sums(batches.size());
    for (Batch& b : batches)
        for (std::size_t l = 0; l < b.size; ++l) {
            b.xs[l] = m.column(b.pairs[l].x);
            b.ys[l] = m.column(b.pairs[l].y);
        }
    const std::size_t window = pearson_window_rows(m.n_cols);
    for (std::size_t end = 0; end < m.n_rows;) {
        end = std::min(m.n_rows, end + window);
        for (std::size_t k = 0; k < batches.size(); ++k)
            advance_batch(f, batches[k], end,
                          [&](const double* bx, const double* by, std::size_t first, std::size_t n) {
                              pearson_lanes(bx, by, first, n, sums[k]);
                          });
    }
    for (std::size_t k = 0; k < batches.size(); ++k) {
        finish_batch(f, batches[k], [&](std::size_t l, std::size_t step, double vx, double vy) {
            pearson_step(sums[k], l, step, vx, vy);
        });
        write_batch(batches[k], sums[k], out);
    }
}

// Each column's average ranks, and its order.
struct Ranks {
    std::vector<double> ranks;
    std::vector<ValueOrder> order;
};

inline Ranks column_ranks(const ColumnMatrix& m) {
    Ranks r{std::vector<double>(m.n_rows * m.n_cols), std::vector<ValueOrder>(m.n_cols)};
    for (std::size_t j = 0; j < m.n_cols; ++j)
        average_ranks(m.column(j), m.n_rows, r.ranks.data() + j * m.n_rows, r.order[j]);
    return r;
}

// Inside a group pandas keeps the column ranks (taken over all the column's
// non-NaN values, infinities included) and centres them on (rows + 1) / 2.
inline void spearman_groups(const ColumnMatrix& ranks, const Grouping& g, const Output& out) {
    for (const Group& group : g.groups) {
        if (group.cols.size() < min_product_group) continue;
        const double mean = static_cast<double>(group.rows.size() + 1) / 2.;
        auto acc = group_cross_sums(group, [&](std::size_t first, std::size_t n, std::size_t stride, double* a,
                                               double*) -> const double* {
            pack_panel(group, ranks, first, n, stride, a);
            for (std::size_t t = 0; t < n; ++t)
                for (std::size_t j = 0; j < group.cols.size(); ++j) a[t * stride + j] = a[t * stride + j] - mean;
            return a;
        });
        write_group(group, acc, out);
    }
}

// A pair of columns with the same finite rows keeps the column ranks; any
// other pair is ranked anew over its common rows.
inline void spearman_batches(const ColumnMatrix& m, const FiniteRows& f, const Ranks& r,
                             const std::vector<Pair>& pairs, const Output& out) {
    const ColumnMatrix ranks{r.ranks.data(), m.n_rows, m.n_cols};
    std::vector<double> subset_ranks(2 * batch_lanes * m.n_rows);
    std::vector<std::uint64_t> common(f.words());
    for (Batch& b : make_batches(pairs)) {
        RankLanes s;
        for (std::size_t l = 0; l < b.size; ++l) {
            const Pair& p = b.pairs[l];
            s.mean[l] = static_cast<double>(p.common + 1) / 2.;
            if (p.same_rows) {
                b.xs[l] = ranks.column(p.x);
                b.ys[l] = ranks.column(p.y);
                continue;
            }
            const std::uint64_t *cx = f.column(p.x), *cy = f.column(p.y);
            for (std::size_t w = 0; w < f.words(); ++w) common[w] = cx[w] & cy[w];
            double* rx = subset_ranks.data() + 2 * l * m.n_rows;
            double* ry = rx + m.n_rows;
            subset_average_ranks(r.order[p.x], common.data(), rx);
            subset_average_ranks(r.order[p.y], common.data(), ry);
            b.xs[l] = rx;
            b.ys[l] = ry;
        }
        advance_batch(f, b, m.n_rows, [&](const double* bx, const double* by, std::size_t, std::size_t n) {
            rank_lanes(bx, by, n, s);
        });
        finish_batch(f, b, [&](std::size_t l, std::size_t, double rx, double ry) { rank_step(s, l, rx, ry); });
        write_batch(b, s, out);
    }
}

inline void pearson_matrix_body(const double* columns, std::size_t n_rows, std::size_t n_cols, double* out) {
    const ColumnMatrix m{columns, n_rows, n_cols};
    const Output o{out, n_cols};
    FiniteRows f(m);
    Grouping g = group_columns(f, n_cols, min_product_group);
    pearson_groups(m, g, o);
    pearson_batches(m, f, batched_pairs(f, g, o), o);
}

inline void spearman_matrix_body(const double* columns, std::size_t n_rows, std::size_t n_cols, double* out) {
    const ColumnMatrix m{columns, n_rows, n_cols};
    const Output o{out, n_cols};
    FiniteRows f(m);
    Grouping g = group_columns(f, n_cols, min_product_group);
    Ranks r = column_ranks(m);
    spearman_groups(ColumnMatrix{r.ranks.data(), n_rows, n_cols}, g, o);
    spearman_batches(m, f, r, batched_pairs(f, g, o), o);
}

}  // namespace corvane::kernels
