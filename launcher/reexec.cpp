#include "reexec.h"

#include <array>

namespace corvane::launcher {
namespace {

// Each "%i" stands for a decimal integer. A text matches when it begins with
// the pattern's text up to its first "%i" and continues there with an integer.
constexpr std::array<std::string_view, 6> worker_commands = {
    "from multiprocessing.resource_tracker import main; main(%i)",
    "from multiprocessing.resource_tracker import main;main(%i)",
    "from multiprocessing.semaphore_tracker import main; main(%i)",
    "from multiprocessing.semaphore_tracker import main;main(%i)",
    "from joblib.externals.loky.backend.resource_tracker import main; main(%i, False)",
    "from multiprocessing.forkserver import main; main(%i, %i, ['__main__'],",
};

constexpr std::array<std::string_view, 2> worker_modules = {
    "joblib.externals.loky.backend.popen_loky_posix",
    "anyio.to_process",
};

// Compares a decoded argument with an ASCII text, character by character.
bool equals(std::wstring_view text, std::string_view ascii) {
    if (text.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != static_cast<wchar_t>(static_cast<unsigned char>(ascii[i]))) return false;
    }
    return true;
}

bool starts_with(std::wstring_view text, std::string_view ascii) {
    return text.size() >= ascii.size() && equals(text.substr(0, ascii.size()), ascii);
}

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// An optional sign and at least one ASCII digit at the front of `text`.
bool starts_with_integer(std::wstring_view text) {
    if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) text.remove_prefix(1);
    return !text.empty() && is_digit(text.front());
}

bool matches(std::wstring_view text, std::string_view pattern) {
    std::string_view prefix = pattern.substr(0, pattern.find("%i"));
    return starts_with(text, prefix) && starts_with_integer(text.substr(prefix.size()));
}

}  // namespace

bool is_worker_command(std::wstring_view text) {
    constexpr std::string_view import_sys = "import sys; ";
    if (starts_with(text, import_sys)) text.remove_prefix(import_sys.size());
    for (std::string_view pattern : worker_commands) {
        if (matches(text, pattern)) return true;
    }
    return false;
}

bool is_worker_module(std::wstring_view name) {
    for (std::string_view module : worker_modules) {
        if (equals(name, module)) return true;
    }
    return false;
}

std::optional<std::size_t> refused_marker(std::span<const wchar_t* const> args) {
    if (args.size() < 3) return std::nullopt;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        std::wstring_view arg = args[i];
        if (equals(arg, "--multiprocessing-fork") || equals(arg, "--multiprocessing-resource-tracker")) {
            return std::nullopt;
        }
        if (equals(arg, "-c")) return is_worker_command(args[i + 1]) ? std::nullopt : std::optional(i);
        if (equals(arg, "-m")) return is_worker_module(args[i + 1]) ? std::nullopt : std::optional(i);
    }
    return std::nullopt;
}

}  // namespace corvane::launcher
