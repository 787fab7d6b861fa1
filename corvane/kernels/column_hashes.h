// What the duplicate search checks before it hashes a column natively: the
// row hashes of a float column with missing cells, which the search asks of
// pandas as hash_pandas_object(column.fillna("__NAN__"), index=False). pandas
// turns such a column into objects (floats and the text), factorizes them
// and hashes each level's text through a fallback that formats every float
// on its own; kernels/row_hashes.h makes the same hashes from the floats.
#pragma once

#include "../py.h"
#include "row_hashes.h"

#include <optional>

namespace corvane {

// The keys of `column` (kernels/row_hashes.h) when its fill is pandas' own
// and pure and its hashes may be made natively: `column` is exactly pandas'
// Series of native float64 values holding at least one NaN, and `fillna` is
// pandas' own NDFrame.fillna bound to it. Nothing otherwise.
std::optional<kernels::FilledFloatKeys> filled_float_candidate(py::handle column, py::handle fillna);

// Whether `hash_pandas_object` is pandas' own, with its own defaults, down to
// the functions its hashing of objects reaches by name, at the pandas
// release the native hashes follow.
bool is_pandas_hashing(py::handle hash_pandas_object);

}  // namespace corvane
