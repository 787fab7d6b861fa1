// The row hashes of a float column with missing cells, as the duplicate search
// asks pandas for them: hash_pandas_object(column.fillna("__NAN__"),
// index=False). pandas turns such a column into objects (floats and the
// text), factorizes them, and hashes each distinct value's text through a
// fallback that formats every float on its own; this computes the same
// 64-bit values directly from the floats.
#pragma once

#include "../py.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// The values of `column` (a float64 ndarray) when its fill is pandas' own and
// pure and its hashes may be made here: `column` is exactly pandas' Series of
// native float64 values holding at least one NaN, and `fillna` is pandas' own
// NDFrame.fillna bound to it. An empty object otherwise.
py::object filled_float_candidate(py::handle column, py::handle fillna);

// The hashes of such a column, when they are provably pandas' own:
// `hash_pandas_object` is pandas', down to the functions its hashing reaches
// by name, and pandas is the release this follows. Nothing otherwise: the
// caller then asks pandas.
std::optional<std::vector<std::uint64_t>> filled_float_hashes(py::handle values, py::handle hash_pandas_object);

}  // namespace corvane
