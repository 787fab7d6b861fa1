// Pearson and Spearman correlation matrices of the columns of a float matrix,
// with the results pandas' DataFrame.corr gives at its defaults (min_periods
// 1), bit for bit: a pair counts a row where both values are finite; Spearman
// ranks ties by their average rank, per column, and again over the pair's
// common rows when the two columns' finite rows differ.
//
// Plain C++ over a strided buffer, which the kernels never copy whole (they
// hold a bit per value, and Spearman a few bytes more: see
// correlation_body.h): no Python, no threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::kernels {

// The largest number of rows the kernels take: row numbers are unsigned
// 32-bit, and so is twice an average rank, which is at most twice the number
// of rows.
inline constexpr std::size_t max_correlation_rows = INT32_MAX;

// Which compiled variant of the kernels runs: the fastest the processor can
// run, or the one for the x86-64 baseline. Both give the same bits; the choice
// is there so that tests can check each.
enum class KernelVariant { fastest, baseline };

// n_rows x n_cols doubles, value (i, j) at data[i * row_step + j * col_step]
// (steps count doubles, and either may be negative): a row-major array, a
// column-major one, or any view of either.
struct StridedMatrix {
    const double* data;
    std::size_t n_rows, n_cols;
    std::ptrdiff_t row_step, col_step;

    // Where column j starts: row i is at column(j)[i * row_step].
    const double* column(std::size_t j) const { return data + static_cast<std::ptrdiff_t>(j) * col_step; }
    double at(std::size_t i, std::size_t j) const { return column(j)[static_cast<std::ptrdiff_t>(i) * row_step]; }
};

// Writes the n_cols x n_cols matrix row after row into `out`. Requires
// n_rows <= max_correlation_rows.
void pearson_matrix(const StridedMatrix& m, double* out, KernelVariant variant = KernelVariant::fastest);
void spearman_matrix(const StridedMatrix& m, double* out, KernelVariant variant = KernelVariant::fastest);

}  // namespace corvane::kernels
