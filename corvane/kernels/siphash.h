// SipHash-2-4 of a byte string under a 16-byte key, and the redistribution
// of 64-bit values that pandas applies to its row hashes: the two pieces of
// pandas' hash of a text value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane::kernels {

// The key pandas hashes with unless told otherwise (its _default_hash_key).
inline constexpr char pandas_hash_key[17] = "0123456789123456";

namespace sip {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Eight bytes as a little-endian number.
inline std::uint64_t le64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

}  // namespace sip

inline std::uint64_t siphash24(const std::uint8_t* data, std::size_t length, const std::uint8_t key[16]) {
    const std::uint64_t k0 = sip::le64(key), k1 = sip::le64(key + 8);
    sip::State s{0x736f6d6570736575ull ^ k0, 0x646f72616e646f6dull ^ k1, 0x6c7967656e657261ull ^ k0,
                 0x7465646279746573ull ^ k1};
    const std::uint8_t* end = data + length - length % 8;
    for (; data != end; data += 8) {
        const std::uint64_t m = sip::le64(data);
        s.v3 ^= m;
        s.round();
        s.round();
        s.v0 ^= m;
    }
    // The last bytes, zero-padded, under the length's low byte.
    std::uint8_t tail[8] = {};
    std::memcpy(tail, data, length % 8);
    const std::uint64_t last = (static_cast<std::uint64_t>(length) << 56) | sip::le64(tail);
    s.v3 ^= last;
    s.round();
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// pandas' spreading of 64-bit hashes over the 64-bit space, the last step of
// every hash of an array it makes.
inline std::uint64_t redistribute(std::uint64_t v) {
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    v ^= v >> 31;
    return v;
}

}  // namespace corvane::kernels
