// The text the interpreter gives a float (repr, and str, with its default
// 'short' style): the shortest digits that read back as the same double,
// positional for decimal exponents from -4 to 15 (".0" appended to a whole
// number), otherwise d.ddde+XX with a signed exponent of at least two digits.
// std::to_chars in scientific form gives the same shortest digits, and the
// same text outside that range; inside it, the digits are laid out anew.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace corvane::kernels {

// Room for the longest text: a sign, 17 digits, and "0.000" before them or
// ".e+308" among and after them.
inline constexpr std::size_t float_text_capacity = 32;

// Writes the text of `v` (not NaN) into `out`, which holds
// float_text_capacity characters, and returns its length.
inline std::size_t float_text(double v, char* out) {
    if (std::isinf(v)) {
        std::memcpy(out, v < 0 ? "-inf" : "inf", v < 0 ? 4 : 3);
        return v < 0 ? 4 : 3;
    }
    // [-]d[.ddd]e(+|-)dd[d]
    const char* const end = std::to_chars(out, out + float_text_capacity, v, std::chars_format::scientific).ptr;
    const char* const e = end[-4] == 'e' ? end - 4 : end - 5;
    int exponent = 0;
    for (const char* d = e + 2; d != end; ++d) exponent = exponent * 10 + (*d - '0');
    if (e[1] == '-') exponent = -exponent;
    if (exponent < -4 || exponent > 15) return static_cast<std::size_t>(end - out);

    // Positional: the first digit, then the others (after the point).
    char scientific[float_text_capacity];
    const auto sign = static_cast<std::size_t>(out[0] == '-');
    std::memcpy(scientific, out, static_cast<std::size_t>(e - out));
    const char first = scientific[sign];
    const char* const rest = scientific + sign + 2;
    const int n_rest = e - out > static_cast<std::ptrdiff_t>(sign + 1) ? static_cast<int>(e - out) - static_cast<int>(sign) - 2 : 0;
    char* p = out + sign;
    if (exponent >= 0) {
        // The whole part, padded with zeros, then the rest or "0".
        *p++ = first;
        const int whole = exponent < n_rest ? exponent : n_rest;
        std::memcpy(p, rest, static_cast<std::size_t>(whole));
        p += whole;
        for (int i = whole; i < exponent; ++i) *p++ = '0';
        *p++ = '.';
        if (n_rest > exponent) {
            std::memcpy(p, rest + exponent, static_cast<std::size_t>(n_rest - exponent));
            p += n_rest - exponent;
        } else {
            *p++ = '0';
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < -exponent - 1; ++i) *p++ = '0';
        *p++ = first;
        std::memcpy(p, rest, static_cast<std::size_t>(n_rest));
        p += n_rest;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace corvane::kernels
