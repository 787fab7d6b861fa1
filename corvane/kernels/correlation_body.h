// The two matrices, defined inline: correlation.cpp compiles them once for
// each instruction set it chooses from.
//
// The matrices come from two kinds of work. Columns with the same finite rows
// form a group, and in a group of several columns every pair runs over the
// same rows: the per-column parts of pandas' sums (Welford's residuals,
// centred ranks) are computed once per column, and the pairs' cross sums come
// out of one lower-triangle matrix product with the sums kept in row order.
// Every other pair runs on its own common rows, in batches (pair_batches.h).
//
// Neither matrix copies its input: both read the values in place, a few rows
// or a column at a time. Both hold a bit per value (finite or not) and 16
// bytes per batched pair. Pearson holds besides a window of rows and the
// running sums of the pairs that go through the rows together, each within
// half of what pandas holds (a byte per value). Spearman holds the order (4
// bytes a value) of each column that a batched pair ranks, twice the ranks (4
// bytes a value) of one product group's columns at a time, and while it sorts
// a column or runs a batch a few tens of bytes a row; pandas holds a byte and
// a double per value.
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
// fill(rows, n, first_step, stride, panel_a, panel_d) writes the panel rows
// of the two factors for the group's n rows `rows`, the first of which is its
// row number first_step among them, and returns the panel of the second
// factor (panel_d, or panel_a when both are the same).
template <class Fill>
inline std::vector<double> group_cross_sums(const FiniteRows& f, const Group& g, Fill&& fill) {
    const std::size_t q = g.cols.size(), stride = panel_stride(q);
    std::vector<double> acc(stride * stride, 0.0), a(panel_rows * stride, 0.0), d(panel_rows * stride, 0.0);
    std::uint32_t rows[panel_rows];
    SetRows group_rows(f.column(g.cols.front()), f.words());
    for (std::size_t first = 0, n; (n = group_rows.next(rows, panel_rows)) > 0; first += n) {
        const double* second = fill(rows, n, first, stride, a.data(), d.data());
        add_lower_products(a.data(), second, n, q, stride, acc.data());
    }
    return acc;
}

// Writes the values at the n rows `rows` of the group's columns into a panel:
// column(j)[row] of its column j = 0, 1, ...
template <class ColumnOf>
inline void pack_panel(const Group& g, const std::uint32_t* rows, std::size_t n, std::size_t stride, double* panel,
                       ColumnOf&& column) {
    for (std::size_t j = 0; j < g.cols.size(); ++j) {
        const auto col = column(j);
        for (std::size_t t = 0; t < n; ++t) panel[t * stride + j] = col[rows[t]];
    }
}

// The coefficients of the group's pairs from its cross sums, whose diagonal
// holds each column's own sum of squares.
inline void write_group(const FiniteRows& f, const Group& g, const std::vector<double>& acc, const Output& out) {
    const std::size_t q = g.cols.size(), stride = panel_stride(q);
    const bool no_rows = f.common_count(g.cols.front(), g.cols.front()) == 0;
    for (std::size_t x = 0; x < q; ++x)
        for (std::size_t y = 0; y <= x; ++y)
            out.set(g.cols[x], g.cols[y],
                    no_rows ? nan_value : coefficient(acc[x * stride + y], acc[x * stride + x], acc[y * stride + y]));
}

// Every pair outside the product groups that shares a finite row, fewest
// common rows first; the others get NaN now.
inline std::vector<Pair> batched_pairs(const FiniteRows& f, const Grouping& g, const Output& out) {
    std::vector<Pair> pairs;
    for (std::size_t x = 0; x < out.n_cols; ++x)
        for (std::size_t y = 0; y <= x; ++y) {
            const bool same_rows = g.group_of[x] == g.group_of[y];
            if (same_rows && in_product(g, x)) continue;
            const auto n = static_cast<std::uint32_t>(f.common_count(x, y));
            if (n == 0)
                out.set(x, y, nan_value);
            else
                pairs.push_back(Pair{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), n, same_rows});
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.common < b.common; });
    return pairs;
}

template <class Column, class Lanes>
inline void write_batch(const Batch<Column>& b, const Lanes& s, const Output& out) {
    for (std::size_t l = 0; l < b.size; ++l)
        out.set(b.pairs[l].x, b.pairs[l].y, coefficient(s.cross[l], s.ssq_x[l], s.ssq_y[l]));
}

// A column of the input, read in place.
struct StridedColumn {
    const double* first;
    std::ptrdiff_t step;
    double operator[](std::size_t row) const { return first[static_cast<std::ptrdiff_t>(row) * step]; }
};

inline void pearson_groups(const StridedMatrix& m, const FiniteRows& f, const Grouping& g, const Output& out) {
    for (const Group& group : g.groups) {
        if (group.cols.size() < min_product_group) continue;
        std::vector<double> mean(panel_stride(group.cols.size()), 0.0);
        auto acc = group_cross_sums(f, group, [&](const std::uint32_t* rows, std::size_t n, std::size_t first,
                                                  std::size_t stride, double* a, double* d) -> const double* {
            pack_panel(group, rows, n, stride, a,
                       [&](std::size_t j) { return StridedColumn{m.column(group.cols[j]), m.row_step}; });
            welford_residuals(a, d, n, first, stride, mean.data());
            return d;
        });
        write_group(f, group, acc, out);
    }
}

// The input's values on a window of rows, as the lanes of the batched pairs
// read them: 64 rows of a column at consecutive addresses. A column-major
// input has them so in place; from any other the window's rows are copied
// column after column, and a lane that lags behind its batch copies its rows
// before the window from the input as it reads them.
class RowWindow {
public:
    RowWindow(const StridedMatrix& m, std::size_t rows)
        : m_(m), rows_(rows), values_(m.row_step == 1 ? 0 : rows * m.n_cols) {}

    // Rows first .. end - 1; first is a multiple of 64.
    void load(std::size_t first, std::size_t end) {
        if (m_.row_step == 1) return;
        first_ = first;
        end_ = end;
        for (std::size_t block = first; block < end; block += 64) {
            const std::size_t n = std::min<std::size_t>(64, end - block);
            for (std::size_t j = 0; j < m_.n_cols; ++j)
                for (std::size_t k = 0; k < n; ++k) values_[j * rows_ + block - first + k] = m_.at(block + k, j);
        }
    }

    const double* word(std::size_t col, std::size_t w, double* scratch) const {
        const std::size_t row = w * 64;
        if (m_.row_step == 1) return m_.column(col) + row;
        if (row >= first_ && row < end_) return values_.data() + col * rows_ + (row - first_);
        for (std::size_t k = 0; k < std::min<std::size_t>(64, m_.n_rows - row); ++k) scratch[k] = m_.at(row + k, col);
        return scratch;
    }

    double at(std::size_t row, std::size_t col) const { return m_.at(row, col); }
    std::size_t n_rows() const { return m_.n_rows; }
    std::size_t capacity() const { return rows_; }

private:
    const StridedMatrix& m_;
    std::size_t rows_, first_ = 0, end_ = 0;
    std::vector<double> values_;
};

struct InputColumn {
    const RowWindow* window;
    std::size_t col;
    const double* word(std::size_t w, double* scratch) const { return window->word(col, w, scratch); }
    double operator[](std::size_t row) const { return window->at(row, col); }
};

// Rows of a window of the batched Pearson pairs: every batch goes through one
// window of rows before the next window starts, so the columns' values are
// read from memory once, whatever the number of pairs. A window's copy stays
// within half of pandas' mask (a byte a value) where there are rows enough
// for 64 a window.
inline std::size_t pearson_window_rows(std::size_t n_rows, std::size_t n_cols) {
    const std::size_t in_cache = std::max<std::size_t>(8, 1024 / (n_cols + 1)) * 64;
    return std::max<std::size_t>(64, std::min(in_cache, n_rows / 16 / 64 * 64));
}

// Pairs whose running sums go through the rows together, a multiple of
// batch_lanes: their state stays within half of pandas' mask, or that of 64
// batches.
inline std::size_t pearson_pairs_at_once(std::size_t n_rows, std::size_t n_cols) {
    const std::size_t batch_bytes = sizeof(Batch<InputColumn>) + sizeof(PearsonLanes);
    return std::max<std::size_t>(64, n_rows * n_cols / 2 / batch_bytes) * batch_lanes;
}

// The n pairs from `pairs` on, which go through the rows together.
inline void pearson_batches(RowWindow& window, const FiniteRows& f, const Pair* pairs, std::size_t n,
                            const Output& out) {
    std::vector<Batch<InputColumn>> batches = make_batches<InputColumn>(pairs, n);
    std::vector<PearsonLanes> sums(batches.size());
    for (auto& b : batches)
        for (std::size_t l = 0; l < b.size; ++l) {
            b.xs[l] = InputColumn{&window, b.pairs[l].x};
            b.ys[l] = InputColumn{&window, b.pairs[l].y};
        }
    const std::size_t n_rows = window.n_rows();
    for (std::size_t first = 0, end; first < n_rows; first = end) {
        end = std::min(n_rows, first + window.capacity());
        window.load(first, end);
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

// A column of ranks, kept as twice their values.
struct RankColumn {
    const std::uint32_t* twice;

    struct Word {
        const std::uint32_t* twice;
        double operator[](std::size_t k) const { return rank_of(twice[k]); }
    };
    Word word(std::size_t w, double*) const { return Word{twice + w * 64}; }
    double operator[](std::size_t row) const { return rank_of(twice[row]); }
};

// Each product group in turn: its columns ranked, and their ranks kept until
// the group's sums are done. The order of a column that some batched pair
// ranks again goes into `orders`. Inside a group pandas keeps the column
// ranks (taken over all the column's non-NaN values, infinities included) and
// centres them on (rows + 1) / 2.
inline void spearman_groups(const StridedMatrix& m, const FiniteRows& f, const Grouping& g,
                            const std::vector<bool>& batched, std::vector<ValueOrder>& orders, const Output& out) {
    for (const Group& group : g.groups) {
        if (group.cols.size() < min_product_group) continue;
        std::vector<std::uint32_t> twice(group.cols.size() * m.n_rows);
        for (std::size_t j = 0; j < group.cols.size(); ++j) {
            ValueOrder order = value_order(m, group.cols[j]);
            average_ranks(order, twice.data() + j * m.n_rows);
            if (batched[group.cols[j]]) orders[group.cols[j]] = std::move(order);
        }
        const std::size_t col = group.cols.front();
        const double mean = static_cast<double>(f.common_count(col, col) + 1) / 2.;
        auto acc = group_cross_sums(f, group, [&](const std::uint32_t* rows, std::size_t n, std::size_t,
                                                  std::size_t stride, double* a, double*) -> const double* {
            pack_panel(group, rows, n, stride, a, [&](std::size_t j) { return RankColumn{&twice[j * m.n_rows]}; });
            for (std::size_t t = 0; t < n; ++t)
                for (std::size_t j = 0; j < group.cols.size(); ++j) a[t * stride + j] = a[t * stride + j] - mean;
            return a;
        });
        write_group(f, group, acc, out);
    }
}

// A pair of columns with the same finite rows keeps the column ranks; any
// other pair is ranked anew over its common rows. Each lane's ranks are
// written from the columns' orders into its own two columns.
inline void spearman_batches(const FiniteRows& f, std::size_t n_rows, const std::vector<ValueOrder>& orders,
                             const std::vector<Pair>& pairs, const Output& out) {
    std::vector<std::uint32_t> lane_ranks(2 * std::min(batch_lanes, pairs.size()) * n_rows);
    std::vector<std::uint64_t> common(f.words());
    for (auto& b : make_batches<RankColumn>(pairs.data(), pairs.size())) {
        RankLanes s;
        for (std::size_t l = 0; l < b.size; ++l) {
            const Pair& p = b.pairs[l];
            s.mean[l] = static_cast<double>(p.common + 1) / 2.;
            std::uint32_t* rx = lane_ranks.data() + 2 * l * n_rows;
            std::uint32_t* ry = p.x == p.y ? rx : rx + n_rows;
            if (p.same_rows) {
                average_ranks(orders[p.x], rx);
                average_ranks(orders[p.y], ry);
            } else {
                const std::uint64_t *cx = f.column(p.x), *cy = f.column(p.y);
                for (std::size_t w = 0; w < f.words(); ++w) common[w] = cx[w] & cy[w];
                subset_average_ranks(orders[p.x], common.data(), rx);
                subset_average_ranks(orders[p.y], common.data(), ry);
            }
            b.xs[l] = RankColumn{rx};
            b.ys[l] = RankColumn{ry};
        }
        advance_batch(f, b, n_rows, [&](const double* bx, const double* by, std::size_t, std::size_t n) {
            rank_lanes(bx, by, n, s);
        });
        finish_batch(f, b, [&](std::size_t l, std::size_t, double rx, double ry) { rank_step(s, l, rx, ry); });
        write_batch(b, s, out);
    }
}

inline void pearson_matrix_body(const StridedMatrix& m, double* out) {
    const Output o{out, m.n_cols};
    FiniteRows f(m);
    Grouping g = group_columns(f, m.n_cols);
    pearson_groups(m, f, g, o);
    const std::vector<Pair> pairs = batched_pairs(f, g, o);
    RowWindow window(m, std::min(pearson_window_rows(m.n_rows, m.n_cols), m.n_rows));
    const std::size_t at_once = pearson_pairs_at_once(m.n_rows, m.n_cols);
    for (std::size_t first = 0; first < pairs.size(); first += at_once)
        pearson_batches(window, f, pairs.data() + first, std::min(at_once, pairs.size() - first), o);
}

inline void spearman_matrix_body(const StridedMatrix& m, double* out) {
    const Output o{out, m.n_cols};
    FiniteRows f(m);
    Grouping g = group_columns(f, m.n_cols);
    const std::vector<Pair> pairs = batched_pairs(f, g, o);
    std::vector<bool> batched(m.n_cols, false);
    for (const Pair& p : pairs) batched[p.x] = batched[p.y] = true;
    std::vector<ValueOrder> orders(m.n_cols);
    spearman_groups(m, f, g, batched, orders, o);
    for (std::size_t j = 0; j < m.n_cols; ++j)
        if (batched[j] && !in_product(g, j)) orders[j] = value_order(m, j);
    spearman_batches(f, m.n_rows, orders, pairs, o);
}

}  // namespace corvane::kernels
