// TIFF and the camera raw formats built on it (CR2, NEF, ARW, DNG): every IFD reachable from the
// header (next IFDs, SubIFDs, EXIF, GPS and interoperability IFDs) is read as the stream passes
// it; the file ends at the furthest end of an IFD, a value, a strip or a tile.
#include <map>

#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

using namespace std::string_view_literals;

// Caps on pending reads and on IFD entry counts. Any offset beyond the target cap is silently
// ignored, and an entry count above MaxEntries means no IFD stands there.
constexpr std::size_t MaxTargets = 4096;
constexpr std::uint32_t MaxEntries = 1000;

// Bytes per element of each TIFF field type. Unknown types give 0, which marks the IFD as not
// sane.
std::uint32_t TypeSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    }
    return 0;
}

class TiffReader final : public FormatReader {
public:
    TiffReader() { Want(0, 8); }
    std::string_view Family() const override { return "TIFF"; }

private:
    // IfdCount reads an IFD's 2-byte entry count. Ifd reads its 12-byte entries plus the 4-byte
    // next-IFD offset. IfdList reads 4-byte IFD offsets, and Offsets or Counts read one strip or
    // tile array.
    enum class Kind { IfdCount, Ifd, IfdList, Offsets, Counts };
    struct Target {
        Kind kind = Kind::Ifd;
        std::uint32_t count = 0; // entries, or array length
        std::uint16_t type = 4;  // array element type
        std::uint32_t group = 0; // strip/tile group of an Offsets or Counts array
    };
    // The two arrays of one strip or tile set can lie anywhere, so each is collected as the stream
    // reaches it. The set is settled once both are in.
    struct Group {
        std::vector<std::uint32_t> offsets, counts;
        bool haveOffsets = false, haveCounts = false;
    };

    std::uint32_t U16(ByteSpan b, std::size_t o) const {
        return big_ ? ReadBE16(b, o) : ReadU16(b, o);
    }
    std::uint32_t U32(ByteSpan b, std::size_t o) const {
        return big_ ? ReadBE32(b, o) : ReadU32(b, o);
    }
    // SHORT elements (type 3) take two bytes each. Every other type is read as a 4-byte element.
    std::uint32_t Element(ByteSpan b, std::size_t i, std::uint16_t type) const {
        return type == 3 ? U16(b, i * 2) : U32(b, i * 4);
    }

    void OnBytes(std::uint64_t at, ByteSpan b) override {
        // The header branch runs only once. Every later callback answers the lowest pending
        // target.
        if (at == 0 && !started_) {
            started_ = true;
            if (BytesEqual(b, 0, "II*\0"sv))
                big_ = false;
            else if (BytesEqual(b, 0, "MM\0*"sv))
                big_ = true;
            else
                return Reject();
            const std::uint32_t ifd = U32(b, 4);
            // The first IFD must lie past the 8-byte header at an even offset.
            if (ifd < 8 || (ifd & 1)) return Reject();
            headerOk_ = true;
            Add(ifd, {Kind::IfdCount});
            return Next();
        }
        // Next always asks for the lowest offset in targets_, so the first map entry is the target
        // these bytes belong to.
        const Target t = targets_.begin()->second;
        targets_.erase(targets_.begin());
        switch (t.kind) {
        case Kind::IfdCount: {
            const std::uint32_t n = U16(b, 0);
            if (n == 0 || n > MaxEntries) {
                // The first IFD is not there (overwritten, or past where the file was cut): a
                // damaged TIFF up to where it should stand.
                Accept();
                return Broken(at);
            }
            // For example, 10 entries at 100 make an Ifd target at 102 and extend the file to 102
            // + 120 + 4 = 226.
            targets_.emplace(at + 2, Target{Kind::Ifd, n});
            Extend(at + 2 + n * 12 + 4);
            break;
        }
        case Kind::Ifd:
            ReadIfd(at, b, t.count);
            break;
        case Kind::IfdList:
            for (std::uint32_t i = 0; i < t.count; ++i) Add(U32(b, 4 * i), {Kind::IfdCount});
            break;
        case Kind::Offsets:
        case Kind::Counts: {
            Group& g = groups_[t.group];
            auto& list = t.kind == Kind::Offsets ? g.offsets : g.counts;
            for (std::uint32_t i = 0; i < t.count; ++i) list.push_back(Element(b, i, t.type));
            (t.kind == Kind::Offsets ? g.haveOffsets : g.haveCounts) = true;
            Settle(t.group);
            break;
        }
        }
        Next();
    }

    void ReadIfd(std::uint64_t at, ByteSpan b, std::uint32_t n) {
        ++ifds_;
        bool sane = true;
        std::uint32_t group = 0;
        struct Array {
            std::uint32_t value, count;
            std::uint16_t type;
            bool present = false;
        };
        Array offsets[3], counts[3]; // strips, tiles, JPEG thumbnail
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t e = i * 12;
            const std::uint16_t tag = static_cast<std::uint16_t>(U16(b, e));
            const std::uint16_t type = static_cast<std::uint16_t>(U16(b, e + 2));
            const std::uint32_t count = U32(b, e + 4);
            const std::uint32_t value = U32(b, e + 8);
            const std::uint32_t size = TypeSize(type);
            if (size == 0) {
                sane = false;
                continue;
            }
            const std::uint64_t bytes = std::uint64_t{size} * count;
            // A value of more than four bytes lives at the offset held in the entry, so its bytes
            // extend the file. For example, type 3 with count 10 covers value + 20.
            if (bytes > 4) Extend(std::uint64_t{value} + bytes);
            // The row is 0 for strips (tags 273/279), 1 for tiles (324/325) and 2 for the JPEG
            // thumbnail (513/514). It is -1 for any other tag.
            const int which = tag == 273 || tag == 279   ? 0
                              : tag == 324 || tag == 325 ? 1
                              : tag == 513 || tag == 514 ? 2
                                                         : -1;
            if (which >= 0) {
                Array& a =
                    (tag == 273 || tag == 324 || tag == 513) ? offsets[which] : counts[which];
                // An inline SHORT sits in the first two bytes of the value field. Read as a
                // big-endian 32-bit word, it is the upper half, hence the shift.
                a = {bytes > 4 ? value : (type == 3 && big_ ? value >> 16 : value), count, type,
                     true};
                if (bytes <= 4 && type == 3 && count == 2) a.count = 1; // two shorts inline: rare
            } else if (tag == 330 || tag == 34665 || tag == 34853 || tag == 40965) {
                if (count == 1 || bytes <= 4)
                    Add(value, {Kind::IfdCount});
                else if (count <= 64)
                    Add(value, {Kind::IfdList, count});
            }
        }
        // An unknown field type in the first IFD makes the file a damaged TIFF that ends at that
        // IFD. In later IFDs the bad entries are only skipped.
        if (!sane && ifds_ == 1) {
            Accept();
            return Broken(at);
        }
        if (ifds_ == 1) Accept();
        for (int w = 0; w < 3; ++w) {
            if (!offsets[w].present || !counts[w].present) continue;
            // A single strip or tile needs no array read: its end is offset + byte count.
            if (offsets[w].count == 1 && counts[w].count == 1) {
                Extend(std::uint64_t{offsets[w].value} + counts[w].value);
                continue;
            }
            // Arrays of different lengths, or too long to read at once, are skipped and add
            // nothing to the end.
            if (offsets[w].count != counts[w].count || offsets[w].count > MaxWant / 4) continue;
            group = nextGroup_++;
            Array* arrays[2] = {&offsets[w], &counts[w]};
            for (int k = 0; k < 2; ++k) {
                Array& a = *arrays[k];
                const Kind kind = k == 0 ? Kind::Offsets : Kind::Counts;
                // Arrays of four bytes or less are stored in the entry itself and go straight into
                // the group. Longer ones become targets read when the stream gets there.
                if (TypeSize(a.type) * std::uint64_t{a.count} <= 4) {
                    auto& list = k == 0 ? groups_[group].offsets : groups_[group].counts;
                    list.push_back(a.value);
                    (k == 0 ? groups_[group].haveOffsets : groups_[group].haveCounts) = true;
                } else {
                    Add(a.value, {kind, a.count, a.type, group});
                }
            }
            // When both arrays were inline, this settles the group at once.
            Settle(group);
        }
        // The next-IFD offset follows the n entries. Zero ends the chain.
        const std::uint32_t next = U32(b, n * 12);
        if (next != 0) Add(next, {Kind::IfdCount});
        (void)at;
    }

    void Settle(std::uint32_t group) {
        auto it = groups_.find(group);
        // The group is settled only once both arrays are in. Each offset + count pair extends the
        // file, and the group is dropped.
        if (it == groups_.end() || !it->second.haveOffsets || !it->second.haveCounts) return;
        const Group& g = it->second;
        for (std::size_t i = 0; i < g.offsets.size() && i < g.counts.size(); ++i)
            Extend(std::uint64_t{g.offsets[i]} + g.counts[i]);
        groups_.erase(it);
    }

    void Add(std::uint64_t offset, Target t) {
        if (offset < Position() || targets_.size() >= MaxTargets) return; // already passed
        std::size_t length = 2;
        if (t.kind == Kind::IfdList || t.kind == Kind::Offsets || t.kind == Kind::Counts)
            length = t.count * (t.kind == Kind::IfdList ? 4 : TypeSize(t.type));
        if (length == 0 || length > MaxWant) return;
        targets_.emplace(offset, t);
        Extend(offset + length);
    }

    // end_ only grows, so the file ends at the furthest end seen.
    void Extend(std::uint64_t end) {
        if (end > end_) end_ = end;
        Cover(end_);
    }

    void Next() {
        // Nothing more is asked for once the reader has accepted an end, rejected or broken off.
        if (State() != FormatState::Running) return;
        // Drop targets the stream has already passed (two IFDs pointing at one place).
        while (!targets_.empty() && targets_.begin()->first < Position())
            targets_.erase(targets_.begin());
        if (targets_.empty()) return EndOnceAt(end_);
        const auto& [offset, t] = *targets_.begin();
        // These lengths match those Add used, so the read covers the whole target.
        std::size_t length = 2;
        if (t.kind == Kind::Ifd)
            length = t.count * 12 + 4;
        else if (t.kind == Kind::IfdList)
            length = t.count * 4;
        else if (t.kind == Kind::Offsets || t.kind == Kind::Counts)
            length = t.count * TypeSize(t.type);
        Want(offset, length);
    }

    void OnFinish() override {
        // A valid header is enough to keep the file as a damaged TIFF.
        if (headerOk_) Accept(); // cut short before its IFD (often written last): damaged
        FormatReader::OnFinish();
    }

    bool headerOk_ = false;
    bool started_ = false;
    bool big_ = false;
    int ifds_ = 0;
    // end_ starts at the header's end.
    std::uint64_t end_ = 8;
    std::uint32_t nextGroup_ = 0;
    std::multimap<std::uint64_t, Target> targets_;
    std::map<std::uint32_t, Group> groups_;
};

} // namespace

std::unique_ptr<FormatReader> MakeTiffReader() {
    return std::make_unique<TiffReader>();
}

} // namespace vos
