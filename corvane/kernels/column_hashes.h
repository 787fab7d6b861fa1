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

// The hashes, when they are provably pandas' own: `column` is exactly a
// pandas Series (pd as `globals` sees it) of native float64 values holding at
// least one NaN, its fillna and pd.util.hash_pandas_object are pandas' own,
// down to the functions pandas' hashing reaches by name, and pandas is the
// version this follows. Nothing otherwise: the caller then asks pandas.
std::optional<std::vector<std::uint64_t>> native_filled_float_hashes(py::handle column, py::handle globals);

}  // namespace corvane
