// The rows on which each column of a float matrix holds a finite value, as
// bits, and the columns grouped by those rows. pandas counts a row for a pair
// of columns when both values are finite there.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace corvane::kernels {

// n_cols columns of n_rows values, one after the other.
struct ColumnMatrix {
    const double* columns;
    std::size_t n_rows, n_cols;

    const double* column(std::size_t j) const { return columns + j * n_rows; }
};

class FiniteRows {
public:
    explicit FiniteRows(const ColumnMatrix& m) : words_((m.n_rows + 63) / 64), bits_(words_ * m.n_cols, 0) {
        for (std::size_t j = 0; j < m.n_cols; ++j) {
            const double* col = m.column(j);
            std::uint64_t* b = bits_.data() + j * words_;
            for (std::size_t w = 0; w < words_; ++w) {
                const std::size_t first = w * 64, n = std::min<std::size_t>(64, m.n_rows - first);
                std::uint64_t word = 0;
                for (std::size_t k = 0; k < n; ++k)
                    word |= static_cast<std::uint64_t>(std::isfinite(col[first + k])) << k;
                b[w] = word;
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

// Columns (ascending) with the same finite rows, and those rows.
struct Group {
    std::vector<std::size_t> cols;
    std::vector<std::uint32_t> rows;
};

struct Grouping {
    std::vector<Group> groups;
    std::vector<std::size_t> group_of;  // per column
};

// The groups of the columns; the rows are listed only for the groups of at
// least `rows_from` columns, the others leave them empty.
inline Grouping group_columns(const FiniteRows& f, std::size_t n_cols, std::size_t rows_from) {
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
    for (Group& group : g.groups) {
        if (group.cols.size() < rows_from) continue;
        const std::uint64_t* b = f.column(group.cols.front());
        for (std::size_t w = 0; w < f.words(); ++w)
            for (std::uint64_t bits = b[w]; bits != 0; bits &= bits - 1)
                group.rows.push_back(
                    static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
    }
    return g;
}

}  // namespace corvane::kernels
