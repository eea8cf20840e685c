/*
 * Builds the path-based readers on FileSectorSource. ReadSectors opens a fresh source for each
 * call. DeviceHandle keeps one source open together with a byte position that SeekDevice sets and
 * ReadAtPosition advances.
 */
#include "engine/core/sector_reader.h"

#include <fcntl.h>
#include <unistd.h>

namespace vos {

bool ReadSectors(const std::string& path, std::uint64_t firstSector, std::uint32_t count,
                 MutableByteSpan buffer) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * SectorSize;
    // A buffer shorter than count sectors is refused before the medium is opened.
    if (buffer.size() < bytes) return false;
    auto source = FileSectorSource::Open(path);
    if (!source) return false;
    return source->Read(firstSector, buffer.first(bytes)).Ok();
}

DeviceHandle::DeviceHandle(const std::string& path)
    : source_(FileSectorSource::Open(path, &error_)) {}

ReadResult DeviceHandle::ReadAtPosition(MutableByteSpan buffer) {
    if (!source_) return ReadResult{0, EBADF};
    // The byte position is truncated to a sector number. The position advances by the whole buffer
    // even when the read came back short.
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

} // namespace vos
