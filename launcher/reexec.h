// The re-execution check: a worker process that a library starts by running
// the interpreter executable again (multiprocessing, joblib's loky, anyio) may
// land on this program. Only the command lines of those workers get through;
// any other `-c` text or `-m` module is refused before the interpreter starts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace corvane::launcher {

// True when `text` (a leading "import sys; " ignored) begins with one of the
// worker commands that the libraries run, an integer in each "%i" place.
bool is_worker_command(std::wstring_view text);

// True when `name` is one of the worker modules the libraries run with -m.
bool is_worker_module(std::wstring_view name);

// Examines args[1] to args[size - 2] (only when there are at least three) and
// returns the index of the `-c` or `-m` marker whose following argument is not
// a worker's, or nothing when start-up may continue. The first marker decides.
std::optional<std::size_t> refused_marker(std::span<const wchar_t* const> args);

}  // namespace corvane::launcher
