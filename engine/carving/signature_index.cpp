#include "engine/carving/signature_index.h"

namespace vos {

SignatureIndex::SignatureIndex(const std::vector<FileType1>& records,
                               const std::vector<int>& positions) {
    for (int position : positions) {
        if (position < 1 || position > 512) continue;
        PositionTable table;
        table.offset = static_cast<std::uint32_t>(position - 1);
        // Bucket the records of this position by first byte, keeping list order within a bucket.
        std::array<std::vector<const FileType1*>, 256> buckets;
        for (const auto& r : records) {
            if (r.position != position || !r.Usable()) continue;
            // firstByte is the first signature byte; the key and the bytes always agree.
            buckets[static_cast<std::size_t>(r.signature[0] & 0xFF)].push_back(&r);
        }
        std::uint32_t next = static_cast<std::uint32_t>(candidates_.size());
        bool any = false;
        for (std::size_t b = 0; b < 256; ++b) {
            table.start[b] = next;
            for (const FileType1* r : buckets[b]) {
                Candidate c{r, {}, static_cast<std::uint32_t>(r->signatureLength)};
                for (int k = 0; k < r->signatureLength; ++k)
                    c.bytes[static_cast<std::size_t>(k)] =
                        static_cast<std::uint8_t>(r->signature[static_cast<std::size_t>(k)] & 0xFF);
                candidates_.push_back(c);
                ++next;
                any = true;
            }
        }
        table.start[256] = next;
        if (any) tables_.push_back(table);
    }
}

} // namespace vos
