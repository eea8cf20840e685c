// OLE2 compound files (DOC, XLS, PPT): the header lists the allocation-table sectors (more come
// from the DIFAT chain); as the stream passes each of them, the highest sector in use is noted.
// The file ends after that sector, or after the last table sector when that lies further.
#include <map>

#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

constexpr std::uint32_t FreeSector = 0xFFFFFFFFu;
constexpr std::uint32_t LastRegular = 0xFFFFFFF9u; // above this: end of chain, FAT, DIFAT marks
constexpr std::size_t MaxTableSectors = 1u << 16;

class Ole2Reader final : public FormatReader {
public:
    Ole2Reader() { Want(0, 512); }
    std::string_view Family() const override { return "OLE2"; }

private:
    struct Target {
        bool difat = false;
        std::uint64_t ordinal = 0; // the FAT sector's place in the table
    };

    void OnBytes(std::uint64_t at, ByteSpan b) override {
        if (at == 0) {
            if (!BytesEqual(b, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") || ReadU16(b, 28) != 0xFFFE)
                return Reject();
            const std::uint16_t shift = ReadU16(b, 30);
            if (shift != 9 && shift != 12) return Reject();
            sector_ = 1u << shift;
            fatCount_ = ReadU32(b, 44);
            if (fatCount_ == 0 || fatCount_ > MaxTableSectors) return Reject();
            for (std::uint32_t i = 0; i < 109 && i < fatCount_; ++i)
                if (!Add(ReadU32(b, 76 + 4 * i), {false, i})) return Reject();
            const std::uint32_t difat = ReadU32(b, 68);
            if (fatCount_ > 109 && difat <= LastRegular && !Add(difat, {true, 109}))
                return Reject();
            Accept();
            return Next();
        }
        const Target t = targets_.begin()->second;
        targets_.erase(targets_.begin());
        const std::uint32_t perSector = sector_ / 4;
        if (t.difat) {
            for (std::uint32_t j = 0; j + 1 < perSector; ++j) {
                const std::uint64_t ordinal = t.ordinal + j;
                if (ordinal >= fatCount_) break;
                Add(ReadU32(b, 4 * j), {false, ordinal});
            }
            const std::uint32_t next = ReadU32(b, 4 * (perSector - 1));
            if (next <= LastRegular && t.ordinal + perSector - 1 < fatCount_)
                Add(next, {true, t.ordinal + perSector - 1});
        } else {
            for (std::uint32_t j = 0; j < perSector; ++j)
                if (ReadU32(b, 4 * j) != FreeSector)
                    used_ = std::max(used_, t.ordinal * perSector + j);
        }
        Next();
    }

    bool Add(std::uint32_t sector, Target t) {
        if (sector > LastRegular || targets_.size() >= MaxTableSectors) return false;
        const std::uint64_t offset = (std::uint64_t{sector} + 1) * sector_;
        if (offset < Position()) {
            MarkDamaged(); // a table sector before this point cannot be read any more
            return true;
        }
        used_ = std::max<std::uint64_t>(used_, sector);
        targets_[offset] = t;
        Cover(offset + sector_);
        return true;
    }

    void Next() {
        if (targets_.empty()) return EndOnceAt((used_ + 2) * sector_);
        Want(targets_.begin()->first, sector_);
    }

    std::uint32_t sector_ = 512;
    std::uint64_t fatCount_ = 0;
    std::uint64_t used_ = 0;
    std::map<std::uint64_t, Target> targets_;
};

} // namespace

std::unique_ptr<FormatReader> MakeOle2Reader() {
    return std::make_unique<Ole2Reader>();
}

} // namespace vos
