// Pearson and Spearman correlation matrices of the columns of a float matrix,
// with the results pandas' DataFrame.corr gives at its defaults (min_periods
// 1), bit for bit: a pair counts a row where both values are finite; Spearman
// ranks ties by their average rank, per column, and again over the pair's
// common rows when the two columns' finite rows differ.
//
// Plain C++ over contiguous buffers: no Python, no threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::kernels {

// The largest number of rows the kernels take (row numbers are 32-bit).
inline constexpr std::size_t max_correlation_rows = UINT32_MAX;

// Which compiled variant of the kernels runs: the fastest the processor can
// run, or the one for the x86-64 baseline. Both give the same bits; the choice
// is there so that tests can check each.
enum class KernelVariant { fastest, baseline };

// `columns` holds n_cols columns of n_rows values each, one after the other
// (column j starts at columns + j * n_rows). Writes the n_cols x n_cols matrix
// row after row into `out`. Requires n_rows <= max_correlation_rows.
void pearson_matrix(const double* columns, std::size_t n_rows, std::size_t n_cols, double* out,
                    KernelVariant variant = KernelVariant::fastest);
void spearman_matrix(const double* columns, std::size_t n_rows, std::size_t n_cols, double* out,
                     KernelVariant variant = KernelVariant::fastest);

}  // namespace corvane::kernels
