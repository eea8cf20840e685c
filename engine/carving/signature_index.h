// The per-sector header test. Records are indexed by (position, first byte), so testing a sector
// costs one table lookup per distinct position; only records whose first byte matches are compared
// in full. Records that can never match (no signature bytes, more than 50, or a signature that
// does not lie wholly inside the sector) are left out of the index.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/carving/definitions.h"

namespace vos {

class SignatureIndex {
public:
    explicit SignatureIndex(const std::vector<FileType1>& records,
                            const std::vector<int>& positions);
    explicit SignatureIndex(const DefinitionSet& set) : SignatureIndex(set.types, set.positions) {}

    // Calls `onMatch(const FileType1&)` for every record whose signature stands in `sector`
    // (512 bytes), positions in position-list order, records in list order. `onMatch` returns
    // false to stop looking at this sector.
    template <class F> void ForEachMatch(const std::uint8_t* sector, F&& onMatch) const {
        for (const auto& table : tables_) {
            const std::uint8_t b = sector[table.offset];
            for (std::uint32_t i = table.start[b], e = table.start[b + 1u]; i < e; ++i) {
                const Candidate& c = candidates_[i];
                if (Equal(sector + table.offset, c)) {
                    if (!onMatch(*c.record)) return;
                }
            }
        }
    }
    bool Empty() const { return candidates_.empty(); }
    std::size_t Size() const { return candidates_.size(); }

private:
    struct Candidate {
        const FileType1* record;
        std::array<std::uint8_t, MaxSignatureBytes> bytes;
        std::uint32_t length;
    };
    struct PositionTable {
        std::uint32_t offset; // position - 1
        std::array<std::uint32_t, 257>
            start{}; // candidates of first byte b: [start[b], start[b+1])
    };
    static bool Equal(const std::uint8_t* at, const Candidate& c) {
        for (std::uint32_t k = 1; k < c.length; ++k)
            if (at[k] != c.bytes[k]) return false;
        return true;
    }
    std::vector<PositionTable> tables_;
    std::vector<Candidate> candidates_;
};

} // namespace vos
