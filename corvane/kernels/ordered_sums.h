// The sums of the correlation kernels, many at a time, each one the same
// sequence of roundings as pandas' loop over the rows: every sum starts at +0.0
// and adds its terms one by one in row order, and a product is rounded before
// it is added. Loops run across independent sums (columns, pairs), never
// across the terms of one sum.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace corvane::kernels {

// Four doubles side by side; arithmetic on them is element-wise IEEE, the
// same operation on each element as the scalar code.
typedef double v4 __attribute__((vector_size(32)));

// Four doubles in memory at any address a double may have.
typedef double v4_in_memory __attribute__((vector_size(32), aligned(alignof(double)), may_alias));

inline const v4_in_memory& at4(const double* p) { return *reinterpret_cast<const v4_in_memory*>(p); }
inline v4_in_memory& at4(double* p) { return *reinterpret_cast<v4_in_memory*>(p); }

// A panel holds the values of a group of columns over a run of rows, row after
// row, `stride` doubles per row: stride is a multiple of panel_align at least
// the number of columns, and the entries past the last column are read and
// their results ignored.
inline constexpr std::size_t panel_align = 4;

inline std::size_t panel_stride(std::size_t n_cols) { return (n_cols + panel_align - 1) / panel_align * panel_align; }

// Four columns of `a` against four of `d`: 16 sums held in registers over the
// whole run of rows (few enough for the sixteen registers of the baseline).
inline void add_products_4x4(const double* a, const double* d, std::size_t n_rows, std::size_t stride, double* acc) {
    v4 c[4];
    for (std::size_t i = 0; i < 4; ++i) c[i] = at4(acc + i * stride);
    for (std::size_t t = 0; t < n_rows; ++t) {
        const double* at = a + t * stride;
        const v4 dt = at4(d + t * stride);
        for (std::size_t i = 0; i < 4; ++i) {
            const v4 ai = {at[i], at[i], at[i], at[i]};
            c[i] = c[i] + ai * dt;
        }
    }
    for (std::size_t i = 0; i < 4; ++i) at4(acc + i * stride) = c[i];
}

// For every y <= x < n_cols: acc[x * stride + y] += a[t][x] * d[t][y], for the
// panel rows t = 0 .. n_rows - 1 in order.
inline void add_lower_products(const double* a, const double* d, std::size_t n_rows, std::size_t n_cols,
                               std::size_t stride, double* acc) {
    for (std::size_t x0 = 0; x0 < n_cols; x0 += 4)
        for (std::size_t y0 = 0; y0 <= x0; y0 += 4)
            add_products_4x4(a + x0, d + y0, n_rows, stride, acc + x0 * stride + y0);
}

// Welford's running mean, one per panel column: for the panel rows t in order,
// with count = first_step + t + 1 the number of values so far,
//   d = v - mean;  mean += (1. / count) * d;  a = v - mean
// the row of values becomes the row of `a` in place and `d` gets the row of d.
inline void welford_residuals(double* values_to_a, double* d, std::size_t n_rows, std::size_t first_step,
                              std::size_t stride, double* mean) {
    for (std::size_t t = 0; t < n_rows; ++t) {
        const double inv1 = 1. / static_cast<double>(first_step + t + 1);
        const v4 inv = {inv1, inv1, inv1, inv1};
        double* vt = values_to_a + t * stride;
        double* dt = d + t * stride;
        for (std::size_t j = 0; j < stride; j += 4) {
            v4 v = at4(vt + j), m = at4(mean + j);
            v4 dd = v - m;
            m = m + inv * dd;
            at4(mean + j) = m;
            at4(dt + j) = dd;
            at4(vt + j) = v - m;
        }
    }
}

// Number of pairs that the batched loops below carry side by side. A batch's
// input holds the value of pair l at step t at [t * batch_lanes + l].
inline constexpr std::size_t batch_lanes = 8;

// Pearson sums of a batch of pairs over each pair's common rows, in order.
struct PearsonLanes {
    double mean_x[batch_lanes]{}, mean_y[batch_lanes]{};
    double ssq_x[batch_lanes]{}, ssq_y[batch_lanes]{}, cross[batch_lanes]{};
};

// Steps first_step .. first_step + n_steps - 1 of every lane; the input holds
// them from its start.
inline void pearson_lanes(const double* x, const double* y, std::size_t first_step, std::size_t n_steps,
                          PearsonLanes& s) {
    constexpr std::size_t L = batch_lanes;
    static_assert(L == 8);
    v4 mx[2], my[2], sx[2], sy[2], c[2];
    for (std::size_t h = 0; h < 2; ++h) {
        mx[h] = at4(s.mean_x + 4 * h);
        my[h] = at4(s.mean_y + 4 * h);
        sx[h] = at4(s.ssq_x + 4 * h);
        sy[h] = at4(s.ssq_y + 4 * h);
        c[h] = at4(s.cross + 4 * h);
    }
    for (std::size_t t = 0; t < n_steps; ++t) {
        const double inv1 = 1. / static_cast<double>(first_step + t + 1);
        const v4 inv = {inv1, inv1, inv1, inv1};
        for (std::size_t h = 0; h < 2; ++h) {
            v4 vx = at4(x + t * L + 4 * h), vy = at4(y + t * L + 4 * h);
            v4 dx = vx - mx[h], dy = vy - my[h];
            mx[h] = mx[h] + inv * dx;
            my[h] = my[h] + inv * dy;
            v4 ex = vx - mx[h], ey = vy - my[h];
            sx[h] = sx[h] + ex * dx;
            sy[h] = sy[h] + ey * dy;
            c[h] = c[h] + ex * dy;
        }
    }
    for (std::size_t h = 0; h < 2; ++h) {
        at4(s.mean_x + 4 * h) = mx[h];
        at4(s.mean_y + 4 * h) = my[h];
        at4(s.ssq_x + 4 * h) = sx[h];
        at4(s.ssq_y + 4 * h) = sy[h];
        at4(s.cross + 4 * h) = c[h];
    }
}

// One step of one lane: the same operations as a lane of pearson_lanes.
inline void pearson_step(PearsonLanes& s, std::size_t lane, std::size_t step, double vx, double vy) {
    const double inv = 1. / static_cast<double>(step + 1);
    double dx = vx - s.mean_x[lane], dy = vy - s.mean_y[lane];
    s.mean_x[lane] = s.mean_x[lane] + inv * dx;
    s.mean_y[lane] = s.mean_y[lane] + inv * dy;
    s.ssq_x[lane] = s.ssq_x[lane] + (vx - s.mean_x[lane]) * dx;
    s.ssq_y[lane] = s.ssq_y[lane] + (vy - s.mean_y[lane]) * dy;
    s.cross[lane] = s.cross[lane] + (vx - s.mean_x[lane]) * dy;
}

// Spearman sums of a batch of pairs over their ranks; each lane's mean is
// (count + 1) / 2 of its pair.
struct RankLanes {
    double mean[batch_lanes]{};
    double cross[batch_lanes]{}, ssq_x[batch_lanes]{}, ssq_y[batch_lanes]{};
};

inline void rank_lanes(const double* rx, const double* ry, std::size_t n_steps, RankLanes& s) {
    constexpr std::size_t L = batch_lanes;
    static_assert(L == 8);
    v4 mean[2], c[2], sx[2], sy[2];
    for (std::size_t h = 0; h < 2; ++h) {
        mean[h] = at4(s.mean + 4 * h);
        c[h] = at4(s.cross + 4 * h);
        sx[h] = at4(s.ssq_x + 4 * h);
        sy[h] = at4(s.ssq_y + 4 * h);
    }
    for (std::size_t t = 0; t < n_steps; ++t) {
        for (std::size_t h = 0; h < 2; ++h) {
            v4 vx = at4(rx + t * L + 4 * h) - mean[h], vy = at4(ry + t * L + 4 * h) - mean[h];
            c[h] = c[h] + vx * vy;
            sx[h] = sx[h] + vx * vx;
            sy[h] = sy[h] + vy * vy;
        }
    }
    for (std::size_t h = 0; h < 2; ++h) {
        at4(s.cross + 4 * h) = c[h];
        at4(s.ssq_x + 4 * h) = sx[h];
        at4(s.ssq_y + 4 * h) = sy[h];
    }
}

inline void rank_step(RankLanes& s, std::size_t lane, double rx, double ry) {
    double vx = rx - s.mean[lane], vy = ry - s.mean[lane];
    s.cross[lane] = s.cross[lane] + vx * vy;
    s.ssq_x[lane] = s.ssq_x[lane] + vx * vx;
    s.ssq_y[lane] = s.ssq_y[lane] + vy * vy;
}

// The coefficient from its sums: NaN when the divisor is zero.
inline double coefficient(double cross, double ssq_x, double ssq_y) {
    double divisor = std::sqrt(ssq_x * ssq_y);
    return divisor != 0 ? cross / divisor : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace corvane::kernels
