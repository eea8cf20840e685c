#include "engine/output/extraction.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace vos {
namespace {

// Largest single read while copying (coalesced runs of clusters).
constexpr std::uint64_t CopyChunkBytes = 1 << 20;

class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) error_ = errno;
    }
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool Ok() const { return fd_ >= 0; }
    int Error() const { return error_; }
    bool Write(const std::uint8_t* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, data, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0) {
            error_ = errno;
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

ExtractStatus CreateFailure(const OutputFile& out, bool save, ExtractionControl& control) {
    if (out.Error() == ENOSPC) {
        if (save) control.SaveCancelled = true;
        return ExtractStatus::NoSpace;
    }
    return ExtractStatus::CreateFailed;
}

ExtractStatus WriteFailure(const OutputFile& out, bool save, ExtractionControl& control) {
    if (out.Error() == ENOSPC || out.Error() == EDQUOT) {
        if (save) control.SaveCancelled = true;
        return ExtractStatus::NoSpace;
    }
    return ExtractStatus::WriteFailed;
}

bool StopRequested(ExtractionControl& control) {
    return control.SkipCurrentFile.load() || control.SaveCancelled.load();
}

// Copies `size` bytes from the sectors `nextExtent` yields ((first sector, sector count, zero)
// triples; `zero` for sparse extents), in reads of at most CopyChunkBytes.
struct Extent {
    std::uint64_t sector = 0;
    std::uint64_t sectors = 0;
    bool zero = false;
};

template <typename NextExtent>
ExtractStatus CopyExtents(SectorSource& device, OutputFile& out, std::uint64_t size, bool save,
                          ExtractionControl& control, ExtractionObserver* observer,
                          NextExtent nextExtent) {
    // Sized to the file (most recovered files are small) and left uninitialised: every byte is
    // filled by the read or the fill below before it is written.
    const std::uint64_t bufferBytes = std::clamp<std::uint64_t>(
        (size + SectorSize - 1) / SectorSize * SectorSize, SectorSize, CopyChunkBytes);
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bufferBytes]);
    std::uint64_t written = 0;
    Extent e;
    while (written < size) {
        if (StopRequested(control)) {
            control.SkipCurrentFile = false;
            return ExtractStatus::Stopped;
        }
        if (e.sectors == 0 && !nextExtent(e)) break; // the content ends before the size
        const std::uint64_t sectors = std::min<std::uint64_t>(e.sectors, bufferBytes / SectorSize);
        const std::uint64_t bytes = sectors * SectorSize;
        MutableByteSpan span(buffer.get(), bytes);
        if (e.zero)
            std::fill(span.begin(), span.end(), 0);
        else
            device.Read(e.sector, span); // unread parts come back as zeros
        const std::uint64_t n = std::min(bytes, size - written);
        if (!out.Write(buffer.get(), n)) return WriteFailure(out, save, control);
        written += n;
        e.sector += sectors;
        e.sectors -= sectors;
        if (observer) {
            observer->Advance(written, size);
            observer->ShowBytes(written, size);
        }
    }
    if (!out.Close()) return WriteFailure(out, save, control);
    if (observer) {
        observer->ShowBytes(size, size);
        observer->Complete(size);
    }
    return written == size ? ExtractStatus::Written : ExtractStatus::Incomplete;
}

} // namespace

std::string BytesProgressText(std::uint64_t written, std::uint64_t total) {
    return std::to_string(written) + " / " + std::to_string(total) + " Bytes";
}

std::vector<std::uint32_t> BuildClusterChain(FatVolume& fat, int copy, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount) {
    std::vector<std::uint32_t> chain{firstCluster};
    const std::uint64_t fatStart = copy == 0 ? fat.Params().firstFAT : fat.Params().secondFAT;
    if (clusterCount < 1 || fatStart == 0)
        return chain.size() == clusterCount ? chain : std::vector<std::uint32_t>{};
    const std::uint64_t end = fat.IsFat16() ? 0xFFFF : 0x0FFFFFFF;
    std::uint64_t c = firstCluster;
    for (;;) {
        const auto entry = fat.Entry(copy, c);
        if (!entry || *entry == 0 || *entry >= end) break;
        chain.push_back(*entry);
        c = *entry;
        if (chain.size() > clusterCount) break;
    }
    if (chain.size() != clusterCount) chain.clear();
    return chain;
}

std::vector<std::uint32_t> FollowingClusters(FatVolume& fat, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount) {
    std::vector<std::uint32_t> list;
    const std::uint64_t limit = fat.ClusterLimit();
    if (firstCluster < 2 || firstCluster >= limit) return list;
    const auto firstEntry = fat.Entry(0, firstCluster);
    const bool skipAllocated = firstEntry && *firstEntry == 0;
    for (std::uint64_t c = firstCluster; c < limit && list.size() < clusterCount; ++c) {
        if (skipAllocated && c != firstCluster) {
            const auto e = fat.Entry(0, c);
            if (e && *e != 0) continue; // in use by a live file
        }
        list.push_back(static_cast<std::uint32_t>(c));
    }
    return list;
}

ExtractStatus ExtractFatFile(FatVolume& fat, const ExtractionRequest& request,
                             ExtractionControl& control, ExtractionObserver* observer) {
    control.SkipCurrentFile = false;
    if (!fat.Usable()) return ExtractStatus::NoParameters;
    ExtractionObserver* obs = request.save ? observer : nullptr;
    const std::uint64_t size = request.size;
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(fat.Params().SPC) * SectorSize;
    const std::uint64_t count = (size + clusterBytes - 1) / clusterBytes;
    const std::uint32_t blockBytes = fat.Params().SPC >= 8 ? 4096 : 512;
    if (obs) {
        obs->Begin(size, blockBytes);
        obs->ShowBytes(0, size);
    }
    std::vector<std::uint32_t> clusters;
    if (count > 0) {
        const auto first = static_cast<std::uint32_t>(request.locator);
        clusters = BuildClusterChain(fat, 0, first, count);
        if (clusters.empty()) clusters = BuildClusterChain(fat, 1, first, count);
        if (clusters.empty()) clusters = FollowingClusters(fat, first, count);
        if (clusters.empty()) return ExtractStatus::NoFile;
    }
    OutputFile out(request.destination);
    if (!out.Ok()) return CreateFailure(out, request.save, control);
    std::size_t next = 0;
    const std::uint64_t spc = fat.Params().SPC;
    auto nextExtent = [&](Extent& e) {
        if (next >= clusters.size()) return false;
        // Consecutive clusters become one extent, read in large requests.
        std::size_t k = next + 1;
        while (k < clusters.size() && clusters[k] == clusters[k - 1] + 1) ++k;
        e.sector = fat.ClusterSector(clusters[next]);
        e.sectors = (k - next) * spc;
        e.zero = false;
        next = k;
        return true;
    };
    return CopyExtents(fat.Device(), out, size, request.save, control, obs, nextExtent);
}

ExtractStatus CopyDataRuns(SectorSource& device, const PartitionParams& params,
                           const std::filesystem::path& destination, std::uint64_t size,
                           const std::vector<DataRun>& runs, ExtractionControl& control,
                           ExtractionObserver* observer) {
    if (params.SPC == 0) return ExtractStatus::NoParameters;
    OutputFile out(destination);
    if (!out.Ok()) return CreateFailure(out, observer != nullptr, control);
    if (observer) observer->Begin(size, 4096);
    std::size_t next = 0;
    auto nextExtent = [&](Extent& e) {
        while (next < runs.size()) {
            const DataRun& run = runs[next++];
            if (run.length == 0) continue;
            e.sector = params.Cluster0Start + run.startCluster * params.SPC;
            e.sectors = run.length * params.SPC;
            if (e.sectors / params.SPC != run.length) e.sectors = ~0ULL; // bounded by the size
            e.zero = run.sparse;
            return true;
        }
        return false;
    };
    return CopyExtents(device, out, size, observer != nullptr, control, observer, nextExtent);
}

ExtractStatus ExtractNtfsFile(SectorSource& device, const PartitionParams& params,
                              std::uint64_t partitionSectors, const ExtractionRequest& request,
                              ExtractionControl& control, ExtractionObserver* observer,
                              const std::vector<MftRun>* mftRuns) {
    control.SkipCurrentFile = false;
    ExtractionObserver* obs = request.save ? observer : nullptr;
    if (obs) obs->ShowBytes(0, request.size);
    std::array<std::uint8_t, MftRecordSize> rec{};
    const ReadResult r = device.Read(request.locator, rec);
    if (!r.Ok() || r.bytesRead < rec.size()) return ExtractStatus::NoFile;
    ApplyUpdateSequence(rec);
    const DataAttribute data = FindDataAttribute(rec);
    switch (data.kind) {
    case DataKind::Resident: {
        const std::uint64_t size = request.size;
        if (size > 0xFFFFFFFFULL || data.offset + 24 + size > 1023) return ExtractStatus::NoFile;
        OutputFile out(request.destination);
        if (!out.Ok()) return CreateFailure(out, request.save, control);
        if (obs && size) obs->Begin(size, 4096);
        if (!out.Write(rec.data() + data.offset + 24, static_cast<std::size_t>(size)))
            return WriteFailure(out, request.save, control);
        if (!out.Close()) return WriteFailure(out, request.save, control);
        if (obs && size) obs->Complete(size);
        return ExtractStatus::Written;
    }
    case DataKind::NonResident: {
        const RunListResult list = DecodeDataRuns(rec, data.offset);
        if (!list.accepted || list.runs.empty()) return ExtractStatus::NoFile;
        // A corrupt size cannot make the copy write more than the partition holds.
        const std::uint64_t limit = partitionSectors * SectorSize;
        const std::uint64_t size = std::min(request.size, limit);
        return CopyDataRuns(device, params, request.destination, size, list.runs, control, obs);
    }
    case DataKind::None:
    default: {
        if (mftRuns) {
            const SpreadData spread = ReadSpreadData(device, *mftRuns, rec);
            if (spread.runs.accepted && !spread.runs.runs.empty()) {
                const std::uint64_t size = std::min(request.size, partitionSectors * SectorSize);
                return CopyDataRuns(device, params, request.destination, size, spread.runs.runs,
                                    control, obs);
            }
        }
        OutputFile out(request.destination);
        if (!out.Ok()) return CreateFailure(out, request.save, control);
        if (!out.Close()) return WriteFailure(out, request.save, control);
        return ExtractStatus::Written;
    }
    }
}

} // namespace vos
