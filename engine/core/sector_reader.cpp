#include "engine/core/sector_reader.h"

#include <fcntl.h>
#include <unistd.h>

namespace vos {

bool ReadSectors(const std::string& path, std::uint64_t firstSector, std::uint32_t count,
                 MutableByteSpan buffer) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * SectorSize;
    if (buffer.size() < bytes) return false;
    auto source = FileSectorSource::Open(path);
    if (!source) return false;
    return source->Read(firstSector, buffer.first(bytes)).Ok();
}

DeviceHandle::DeviceHandle(const std::string& path)
    : source_(FileSectorSource::Open(path, &error_)) {}

ReadResult DeviceHandle::ReadAtPosition(MutableByteSpan buffer) {
    if (!source_) return ReadResult{0, EBADF};
    ReadResult r = source_->Read(position_ / SectorSize, buffer);
    position_ += buffer.size();
    return r;
}

std::uint64_t SeekDevice(DeviceHandle& handle, std::uint64_t byteOffset) {
    if (!handle.Valid() || byteOffset % SectorSize != 0) return SeekFailed;
    handle.SetPosition(byteOffset);
    return byteOffset;
}

bool IsDeviceAccessible(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::uint8_t SectorReader::BiosDriveNumber(const std::string& path) {
    static constexpr std::string_view kWord = "PhysicalDrive";
    const auto at = path.find(kWord);
    const std::size_t digit = at == std::string::npos ? std::string::npos : at + kWord.size();
    if (digit == std::string::npos || digit >= path.size()) return 0;
    const char c = path[digit];
    if (c < '0' || c > '3') return 0;
    return static_cast<std::uint8_t>(0x80 + (c - '0'));
}

bool SectorReader::ReadSectors(const std::string& path, std::uint64_t firstSector,
                               std::uint32_t count, MutableByteSpan buffer) {
    if (mode_ == 'N') return vos::ReadSectors(path, firstSector, count, buffer);
    if (mode_ != 'F') return false;
    if (buffer.size() < static_cast<std::uint64_t>(count) * SectorSize) return false;
    if (!legacyRead_) {
        bool libraryFound = false;
        if (loader_) legacyRead_ = loader_(libraryFound);
        if (!legacyRead_) {
            // A failed load is tried again on the next read, with its message again.
            if (sink_) sink_(libraryFound ? MsgLegacyFunctionNotFound : MsgLegacyLibraryNotFound);
            return false;
        }
    }
    const std::uint8_t drive = BiosDriveNumber(path);
    if (drive == 0) return false;
    return legacyRead_(drive, 0, 0, 1, count, buffer.data(),
                       static_cast<std::uint32_t>(firstSector & 0xFFFFFFFFu), 1) != 0;
}

} // namespace vos
