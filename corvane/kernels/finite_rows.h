// The rows on which each column of a float matrix holds a finite value, as
// bits, and the columns grouped by those rows. pandas counts a row for a pair
// of columns when both values are finite there.
#pragma once

#include "correlation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace corvane::kernels {

class FiniteRows {
public:
    // 64 rows at a time across all the columns: the rows' values stay in
    // cache however the matrix is laid out.
    explicit FiniteRows(const StridedMatrix& m) : words_((m.n_rows + 63) / 64), bits_(words_ * m.n_cols, 0) {
        for (std::size_t w = 0; w < words_; ++w) {
            const std::size_t first = w * 64, n = std::min<std::size_t>(64, m.n_rows - first);
            for (std::size_t j = 0; j < m.n_cols; ++j) {
                std::uint64_t word = 0;
                for (std::size_t k = 0; k < n; ++k)
                    word |= static_cast<std::uint64_t>(std::isfinite(m.at(first + k, j))) << k;
                bits_[j * words_ + w] = word;
            }
        }
    }

    // 64 rows to a word, row i at bit i % 64 of word i / 64; the bits past
    // the last row are clear.
    std::size_t words() const { return words_; }
    const std::uint64_t* column(std::size_t j) const { return bits_.data() + j * words_; }

    // How many rows are finite in both columns.
    std::size_t common_count(std::size_t x, std::size_t y) const {
        const std::uint64_t *bx = column(x), *by = column(y);
        std::size_t n = 0;
        for (std::size_t w = 0; w < words_; ++w) n += static_cast<std::size_t>(__builtin_popcountll(bx[w] & by[w]));
        return n;
    }

private:
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
};

// The rows whose bits are set, in order, a few at a time.
class SetRows {
public:
    SetRows(const std::uint64_t* bits, std::size_t words) : bits_(bits), words_(words) {}

    // Writes the next rows, at most `cap`, into `rows`; returns how many.
    std::size_t next(std::uint32_t* rows, std::size_t cap) {
        std::size_t n = 0;
        while (n < cap) {
            while (word_ == 0) {
                if (w_ == words_) return n;
                word_ = bits_[w_++];
            }
            rows[n++] = static_cast<std::uint32_t>((w_ - 1) * 64 + static_cast<std::size_t>(__builtin_ctzll(word_)));
            word_ &= word_ - 1;
        }
        return n;
    }

private:
    const std::uint64_t* bits_;
    std::size_t words_, w_ = 0;
    std::uint64_t word_ = 0;
};

// Columns (ascending) with the same finite rows.
struct Group {
    std::vector<std::size_t> cols;
};

struct Grouping {
    std::vector<Group> groups;
    std::vector<std::size_t> group_of;  // per column
};

inline Grouping group_columns(const FiniteRows& f, std::size_t n_cols) {
    Grouping g;
    g.group_of.resize(n_cols);
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
    for (std::size_t j = 0; j < n_cols; ++j) {
        const std::uint64_t* b = f.column(j);
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the words
        for (std::size_t w = 0; w < f.words(); ++w) h = (h ^ b[w]) * 1099511628211ull;
        auto& candidates = by_hash[h];
        auto same = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t gi) {
            return std::equal(b, b + f.words(), f.column(g.groups[gi].cols.front()));
        });
        if (same == candidates.end()) {
            candidates.push_back(g.groups.size());
            g.groups.emplace_back();
            same = candidates.end() - 1;
        }
        g.group_of[j] = *same;
        g.groups[*same].cols.push_back(j);
    }
    return g;
}

}  // namespace corvane::kernels
