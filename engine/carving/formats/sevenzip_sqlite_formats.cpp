// Formats whose first header gives the whole size: 7z (the start header, CRC checked, points to
// the end header) and SQLite (page size times page count, when the count is current).
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

class SevenZipReader final : public FormatReader {
public:
    SevenZipReader() { Want(0, 32); }
    std::string_view Family() const override { return "7Z"; }

private:
    void OnBytes(std::uint64_t, ByteSpan b) override {
        if (!BytesEqual(b, 0, "7z\xBC\xAF\x27\x1C") || ReadU32(b, 8) != Crc32(0, b.subspan(12, 20)))
            return Reject();
        const std::uint64_t offset = ReadU64(b, 12);
        const std::uint64_t size = ReadU64(b, 20);
        if (size == 0 || offset > (1ULL << 44) || size > (1ULL << 32)) return Reject();
        Accept();
        EndOnceAt(32 + offset + size);
    }
};

class SqliteReader final : public FormatReader {
public:
    SqliteReader() { Want(0, 100); }
    std::string_view Family() const override { return "DB"; }

private:
    void OnBytes(std::uint64_t, ByteSpan b) override {
        if (!BytesEqual(b, 0, std::string_view("SQLite format 3\0", 16))) return Reject();
        std::uint64_t page = ReadBE16(b, 16);
        if (page == 1) page = 65536;
        if (page < 512 || (page & (page - 1)) != 0 || b[21] != 64 || b[22] != 32 || b[23] != 32)
            return Reject();
        Accept();
        const std::uint64_t pages = ReadBE32(b, 28);
        // The count is current only when the change counter matches its "valid for" copy.
        if (pages == 0 || ReadBE32(b, 24) != ReadBE32(b, 92)) return;
        EndOnceAt(page * pages);
    }
};

} // namespace

std::unique_ptr<FormatReader> MakeSevenZipReader() {
    return std::make_unique<SevenZipReader>();
}
std::unique_ptr<FormatReader> MakeSqliteReader() {
    return std::make_unique<SqliteReader>();
}

} // namespace vos
