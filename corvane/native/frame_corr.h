// The bridge between a pandas DataFrame and the correlation kernels, for the
// engine's correlation stage.
#pragma once

#include "../py.h"

#include <optional>

namespace corvane {

// frame.corr(method=method), computed by the native kernels, when the result
// is provably the one pandas gives: `method` is the str "pearson" or
// "spearman" exactly, type(frame) is pandas' own DataFrame,
// frame.corr is pandas' own DataFrame.corr with its own defaults, and pandas
// is the version the kernels follow. It then takes pandas' own steps around
// the computation (the columns and their copy, to_numpy, the constructor and
// __finalize__), so the result is the same frame pandas would build, and an
// exception from one of those steps is the one pandas would raise.
//
// Only libalgos.nancorr(mat, minp=1) (or nancorr_spearman) is left out, and
// it reads no option of pandas' (compiled code, a function of `mat` alone):
// pandas' options act on the steps around it (to_numpy honours
// mode.use_inf_as_na, say), which run as pandas runs them.
//
// Returns nullopt, having done nothing, in every other case: the caller then
// calls frame.corr(method=method) itself.
std::optional<py::object> native_corr(py::handle frame, py::handle method);

}  // namespace corvane
