// MFT file records built attribute by attribute, protected with an update sequence as on disk,
// and a tiny NTFS volume holding them, for exact record-level cases.
#pragma once

#include <string>
#include <vector>

#include "engine/fs/ntfs/ntfs_records.h"
#include "support/image_builders.h"

namespace vos::test {

class RecordBuilder {
public:
    explicit RecordBuilder(std::uint16_t flags) : rec_(1024, 0) {
        PutText(rec_, 0, "FILE");
        PutU16(rec_, 4, 48); // update sequence array offset
        PutU16(rec_, 6, 3);  // sequence number + 2 entries
        PutU16(rec_, 20, 56);
        PutU16(rec_, 22, flags);
    }
    // Raw attribute: header of `len` bytes (rounded to 8) with type, non-resident flag and name.
    std::size_t Attribute(std::uint32_t type, std::uint32_t len, std::uint8_t nonResident,
                          std::u16string name = {}) {
        len = (len + 7) & ~7u;
        const std::size_t at = next_;
        PutU32(rec_, at, type);
        PutU32(rec_, at + 4, len);
        PutU8(rec_, at + 8, nonResident);
        PutU8(rec_, at + 9, static_cast<std::uint8_t>(name.size()));
        next_ += len;
        return at;
    }
    RecordBuilder& FileName(std::uint32_t parent, std::uint8_t ns, std::u16string name,
                            std::uint64_t created = 0x01D0000000000000ULL) {
        const std::size_t at = Attribute(0x30, 24 + 66 + 2 * name.size(), 0);
        PutU32(rec_, at + 16, static_cast<std::uint32_t>(66 + 2 * name.size()));
        PutU16(rec_, at + 20, 24);
        const std::size_t c = at + 24;
        PutU32(rec_, c, parent);
        PutU64(rec_, c + 8, created);
        PutU8(rec_, c + 64, static_cast<std::uint8_t>(name.size()));
        PutU8(rec_, c + 65, ns);
        for (std::size_t i = 0; i < name.size(); ++i) PutU16(rec_, c + 66 + 2 * i, name[i]);
        return *this;
    }
    RecordBuilder& ResidentData(const std::vector<std::uint8_t>& data, std::u16string name = {}) {
        const std::size_t at = Attribute(0x80, 24 + data.size() + 2 * name.size(), 0, name);
        PutU32(rec_, at + 16, static_cast<std::uint32_t>(data.size()));
        PutU16(rec_, at + 20, 24);
        for (std::size_t i = 0; i < data.size(); ++i) rec_[at + 24 + i] = data[i];
        return *this;
    }
    RecordBuilder& NonResidentData(const std::vector<std::uint8_t>& pairs, std::uint64_t size,
                                   std::u16string name = {}) {
        const std::size_t at = Attribute(0x80, 64 + pairs.size() + 1, 1, name);
        PutU16(rec_, at + 0x20, 64);
        PutU64(rec_, at + 48, size);
        PutU64(rec_, at + 40, size);
        for (std::size_t i = 0; i < pairs.size(); ++i) rec_[at + 64 + i] = pairs[i];
        return *this;
    }
    struct ListEntry {
        std::uint32_t type;
        std::uint64_t startVcn;
        std::uint32_t record;
    };
    RecordBuilder& AttributeList(const std::vector<ListEntry>& entries) {
        const std::size_t at = Attribute(0x20, 24 + 32 * entries.size(), 0);
        PutU32(rec_, at + 16, static_cast<std::uint32_t>(32 * entries.size()));
        PutU16(rec_, at + 20, 24);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t e = at + 24 + 32 * i;
            PutU32(rec_, e, entries[i].type);
            PutU16(rec_, e + 4, 32);
            PutU64(rec_, e + 8, entries[i].startVcn);
            PutU64(rec_, e + 16, entries[i].record);
        }
        return *this;
    }
    // An attribute list whose entries all name $FILE_NAME attributes in the given records.
    RecordBuilder& AttributeList(const std::vector<std::uint32_t>& refs) {
        std::vector<ListEntry> entries;
        for (std::uint32_t r : refs) entries.push_back({0x30, 0, r});
        return AttributeList(entries);
    }
    // Ends the attributes and protects the record: the last two bytes of each sector move into the
    // update sequence array and are replaced by the sequence number.
    std::vector<std::uint8_t> Build() {
        if (next_ + 4 <= 1024) PutU32(rec_, next_, 0xFFFFFFFF);
        std::vector<std::uint8_t> out = rec_;
        PutU16(out, 48, 0x0007);
        for (int k = 0; k < 2; ++k) {
            out[50 + 2 * k] = out[510 + 512 * k];
            out[51 + 2 * k] = out[511 + 512 * k];
            PutU16(out, 510 + 512 * k, 0x0007);
        }
        return out;
    }
    std::vector<std::uint8_t>& Raw() { return rec_; }

private:
    std::vector<std::uint8_t> rec_;
    std::size_t next_ = 56;
};

// A bare NTFS volume of 4096 sectors, 8 sectors per cluster, MFT at cluster 4 (sector 32) with
// room for 64 records described by record 0.
struct TinyNtfs {
    static constexpr std::uint64_t Sectors = 4096;
    static constexpr std::uint64_t MftSector = 32;
    MemoryImage image{Sectors};
    TinyNtfs() {
        BuildNtfs(image, 0, 0,
                  {.sectorsPerCluster = 8,
                   .mftCluster = 4,
                   .mirrorCluster = 400,
                   .totalSectors = Sectors});
        // 16 clusters of MFT at cluster 4: header 0x11, length 16, offset 4.
        Put(0,
            RecordBuilder(1).FileName(5, 3, u"$MFT").NonResidentData({0x11, 16, 4}, 65536).Build());
    }
    void Put(std::uint32_t number, const std::vector<std::uint8_t>& rec) {
        auto s = image.SectorBytes(MftSector + 2 * number, 2);
        std::copy(rec.begin(), rec.end(), s.begin());
    }
};

} // namespace vos::test
