/*
 * Defines the one zero-initialised counts instance that kernels increment.
 */
#include "witness.h"

corvane::kernels::Counts corvane_kernel_counts{};
