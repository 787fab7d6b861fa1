// Each matrix is compiled twice from correlation_body.h: for the x86-64
// baseline, and for processors with AVX2 (with BMI and POPCNT, which every
// such processor has), where the batched loops run four doubles to an
// instruction instead of two. Both do the same IEEE operations in the same
// order, so they give the same bits; the one the processor runs is chosen at
// the call. `flatten` pulls the whole body into each variant, so the
// instruction set reaches every loop, while the out-of-line copies of inline
// and template functions stay baseline code.
#include "correlation.h"

#include "correlation_body.h"
#include "witness.h"

namespace corvane::kernels {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define CORVANE_KERNEL_AVX2 1

[[gnu::flatten, gnu::target("avx2,bmi,bmi2,popcnt")]] void pearson_avx2(const StridedMatrix& m, double* out) {
    pearson_matrix_body(m, out);
}

[[gnu::flatten, gnu::target("avx2,bmi,bmi2,popcnt")]] void spearman_avx2(const StridedMatrix& m, double* out) {
    spearman_matrix_body(m, out);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}
#endif

[[gnu::flatten]] void pearson_baseline(const StridedMatrix& m, double* out) { pearson_matrix_body(m, out); }

[[gnu::flatten]] void spearman_baseline(const StridedMatrix& m, double* out) { spearman_matrix_body(m, out); }

}  // namespace

void pearson_matrix(const StridedMatrix& m, double* out, KernelVariant variant) {
    Counts::note(corvane_kernel_counts.correlation_matrices);
#ifdef CORVANE_KERNEL_AVX2
    if (variant == KernelVariant::fastest && has_avx2()) return pearson_avx2(m, out);
#endif
    pearson_baseline(m, out);
}

void spearman_matrix(const StridedMatrix& m, double* out, KernelVariant variant) {
    Counts::note(corvane_kernel_counts.correlation_matrices);
#ifdef CORVANE_KERNEL_AVX2
    if (variant == KernelVariant::fastest && has_avx2()) return spearman_avx2(m, out);
#endif
    spearman_baseline(m, out);
}

}  // namespace corvane::kernels
