#include "engine/output/extraction.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "engine/core/careful_read.h"
#include "engine/core/file_io.h"
#include "engine/fs/fat/fat_chain.h"
#include "engine/fs/ntfs/ntfs_content.h"

namespace vos {
namespace {

// Largest single read while copying (coalesced runs of clusters).
constexpr std::uint64_t CopyChunkBytes = 1 << 20;

// The file a copy writes: the one the caller opened for it, or one the copy creates at the
// destination (created on first use: a copy that finds nothing to copy creates nothing).
class CopyTarget {
public:
    CopyTarget(const std::filesystem::path& destination, OutputFile* given, bool* created)
        : destination_(destination), given_(given), created_(created) {}
    // Opens the file; false when it could not be (File().Error() says why).
    bool Open() {
        if (!given_ && !own_) own_.emplace(destination_);
        if (!File().Ok()) return false;
        if (created_) *created_ = true;
        return true;
    }
    OutputFile& File() { return given_ ? *given_ : *own_; }
    // Closes a file the copy created (a delayed write failure shows there); the caller's file
    // stays open for the caller to name and close.
    bool Finish() { return given_ ? given_->Error() == 0 : own_->Close(); }

private:
    const std::filesystem::path& destination_;
    OutputFile* given_;
    bool* created_;
    std::optional<OutputFile> own_;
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

// Bytes among the first `used` of a chunk that a failed read did not fill. A careful source
// reports the bytes of the sectors that read (the others are zero); a source that says "failed"
// without telling what read is taken as having read nothing of it.
std::uint64_t UnreadBytesOf(SectorSource& device, std::uint64_t sector, ByteSpan chunk,
                            const ReadResult& r, std::uint64_t used) {
    if (const ReadFaults* faults = device.Faults()) {
        const std::uint64_t bad = faults->BadSectorsIn(
            SectorRange::FromCount(sector, (used + SectorSize - 1) / SectorSize));
        return std::min(bad * SectorSize, used);
    }
    const std::uint64_t unread = chunk.size() - std::min<std::uint64_t>(r.bytesRead, chunk.size());
    return unread == 0 ? used : std::min(unread, used);
}

// Copies `n` bytes of the `sectors` at `sector` into `out` (whose first `at` bytes are written)
// inside the kernel, when the medium is a plain image file. False when they were not all copied
// that way: the output is then back at `at` for the careful read to write them, or, when the
// destination failed, out.Error() says why.
bool CopyInKernel(SectorSource& device, OutputFile& out, std::uint64_t sector,
                  std::uint64_t sectors, std::uint64_t n, std::uint64_t at) {
    const auto region = device.RegionInPlainFile(sector, sectors);
    if (!region) return false;
    const std::uint64_t got = out.CopyFrom(region->fd, region->offset, n);
    if (got == n || out.Error()) return got == n;
    if (got != 0) out.Seek(at);
    return false;
}

// Copies `size` bytes from the stretches `nextExtent` yields (it fills one and returns false when
// there are none left), in reads of at most CopyChunkBytes.
// Bytes at and past `valid` (an NTFS attribute's initialized size) are written as zeros.
// Where the medium is a plain image file, whole stretches of content are copied by the kernel
// straight into the output; whatever it cannot copy (a read error, the end of the image) is read
// again the careful way, so unreadable sectors are counted and written as zeros all the same.
template <typename NextExtent>
ExtractStatus CopyExtents(SectorSource& device, CopyTarget& target, std::uint64_t size, bool save,
                          ExtractionControl& control, ExtractionObserver* observer,
                          NextExtent nextExtent, std::uint64_t* unreadableBytes,
                          std::uint64_t valid = ~0ULL) {
    OutputFile& out = target.File();
    // Sized to the file (most recovered files are small), made only when something is read
    // through this program, and left uninitialised: every byte is filled by the read or the fill
    // below before it is written.
    const std::uint64_t bufferBytes = std::clamp<std::uint64_t>(
        (size + SectorSize - 1) / SectorSize * SectorSize, SectorSize, CopyChunkBytes);
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint64_t written = 0;
    std::uint64_t unreadable = 0;
    if (unreadableBytes) *unreadableBytes = 0;
    SectorExtent e;
    while (written < size) {
        if (StopRequested(control)) {
            control.SkipCurrentFile = false;
            return ExtractStatus::Stopped;
        }
        if (e.sectors == 0 && !nextExtent(e)) break; // the content ends before the size
        const std::uint64_t sectors = std::min<std::uint64_t>(e.sectors, bufferBytes / SectorSize);
        const std::uint64_t bytes = sectors * SectorSize;
        const std::uint64_t n = std::min(bytes, size - written);
        const bool copied = !e.zero && written + n <= valid &&
                            CopyInKernel(device, out, e.sector, sectors, n, written);
        if (out.Error()) return WriteFailure(out, save, control);
        if (!copied) {
            if (!buffer) buffer.reset(new std::uint8_t[bufferBytes]);
            MutableByteSpan span(buffer.get(), bytes);
            if (e.zero) {
                std::fill(span.begin(), span.end(), 0);
            } else {
                // A failing medium is read sector by sector: only the sectors that do not read
                // are lost (zeros, counted), the rest of the chunk is kept.
                const ReadResult r = device.Read(e.sector, span);
                if (IsMediumGoneError(r.error)) {
                    unreadable += size - written;
                    if (unreadableBytes) *unreadableBytes = unreadable;
                    if (save) control.SaveCancelled = true;
                    return ExtractStatus::MediumGone;
                }
                if (!r.Ok()) unreadable += UnreadBytesOf(device, e.sector, span, r, n);
            }
            if (written + n > valid)
                std::fill(buffer.get() + (valid > written ? valid - written : 0), buffer.get() + n,
                          0);
            if (!out.Write(buffer.get(), n)) return WriteFailure(out, save, control);
        }
        written += n;
        e.sector += sectors;
        e.sectors -= sectors;
        if (observer) {
            observer->Advance(written, size);
            observer->ShowBytes(written, size);
        }
    }
    if (!target.Finish()) return WriteFailure(out, save, control);
    if (observer) {
        observer->ShowBytes(size, size);
        observer->Complete(size);
    }
    if (unreadableBytes) *unreadableBytes = unreadable;
    if (written != size) return ExtractStatus::Incomplete;
    return unreadable ? ExtractStatus::Unreadable : ExtractStatus::Written;
}

// Copies compressed content unit by unit: a unit whose clusters are all sparse is zeros, one
// whose clusters are all on the medium is stored as is, any other holds LZNT1 data in its
// allocated clusters. Memory holds two units. A unit that does not expand is written as zeros
// and the file is reported incomplete.
ExtractStatus CopyCompressedRuns(SectorSource& device, const PartitionParams& params,
                                 CopyTarget& target, std::uint64_t size, std::uint64_t valid,
                                 const std::vector<DataRun>& runs, std::uint64_t unitClusters,
                                 bool save, ExtractionControl& control,
                                 ExtractionObserver* observer) {
    OutputFile& out = target.File();
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(params.SPC) * SectorSize;
    const std::uint64_t unitBytes = unitClusters * clusterBytes;
    std::vector<std::uint8_t> packed(unitBytes), unit(unitBytes);
    NtfsCompressionUnits units(runs, unitClusters);
    CompressionUnit u;
    std::uint64_t written = 0;
    bool damaged = false;
    while (written < size) {
        if (StopRequested(control)) {
            control.SkipCurrentFile = false;
            return ExtractStatus::Stopped;
        }
        if (!units.Next(u)) break; // the runs end before the size
        std::uint64_t at = 0;
        if (u.allocated != 0) {
            for (const CompressionUnit::Piece& p : u.pieces) {
                if (p.sparse) continue;
                MutableByteSpan span(packed.data() + at, p.count * clusterBytes);
                device.Read(params.Cluster0Start + p.cluster * params.SPC, span);
                at += span.size();
            }
        }
        if (!ExpandCompressionUnit(u, ByteSpan(packed.data(), at), unit)) damaged = true;
        const std::uint64_t n = std::min(unitBytes, size - written);
        if (written + n > valid)
            std::fill(unit.begin() +
                          static_cast<std::ptrdiff_t>(valid > written ? valid - written : 0),
                      unit.begin() + static_cast<std::ptrdiff_t>(n), 0);
        if (!out.Write(unit.data(), n)) return WriteFailure(out, save, control);
        written += n;
        if (observer) {
            observer->Advance(written, size);
            observer->ShowBytes(written, size);
        }
    }
    if (!target.Finish()) return WriteFailure(out, save, control);
    if (observer) {
        observer->ShowBytes(size, size);
        observer->Complete(size);
    }
    return written == size && !damaged ? ExtractStatus::Written : ExtractStatus::Incomplete;
}

// Copies a non-resident attribute's content: expanded when it is compressed, as stored
// otherwise. An empty attribute (size 0, no runs) gives an empty file.
// Writes the content the runs describe into `target` (see CopyDataRuns).
ExtractStatus CopyRuns(SectorSource& device, const PartitionParams& params, CopyTarget& target,
                       std::uint64_t size, const std::vector<DataRun>& runs,
                       ExtractionControl& control, ExtractionObserver* observer,
                       std::uint64_t* unreadableBytes) {
    if (params.SPC == 0) return ExtractStatus::NoParameters;
    if (!target.Open()) return CreateFailure(target.File(), observer != nullptr, control);
    if (observer) observer->Begin(size, 4096);
    NtfsRunExtents extents(params, runs);
    return CopyExtents(
        device, target, size, observer != nullptr, control, observer,
        [&](SectorExtent& e) { return extents.Next(e); }, unreadableBytes);
}

ExtractStatus CopyNonResident(SectorSource& device, const PartitionParams& params,
                              CopyTarget& target, std::uint64_t size,
                              const NonResidentHeader& header, const std::vector<DataRun>& runs,
                              ExtractionControl& control, ExtractionObserver* observer,
                              std::uint64_t* unreadableBytes) {
    if (params.SPC == 0) return ExtractStatus::NoParameters;
    const NtfsRunLayout layout = LayoutOfRuns(params, header);
    const bool compressed = layout.compressed;
    const std::uint64_t valid = layout.validBytes;
    if (!compressed && !(size == 0 && runs.empty()) && valid >= size)
        return CopyRuns(device, params, target, size, runs, control, observer, unreadableBytes);
    if (!target.Open()) return CreateFailure(target.File(), observer != nullptr, control);
    if (observer) observer->Begin(size, 4096);
    if (compressed)
        return CopyCompressedRuns(device, params, target, size, valid, runs, layout.unitClusters,
                                  observer != nullptr, control, observer);
    NtfsRunExtents extents(params, runs);
    return CopyExtents(
        device, target, size, observer != nullptr, control, observer,
        [&](SectorExtent& e) { return extents.Next(e); }, unreadableBytes, valid);
}

// exFAT: copies the whole content inside the kernel when all of it lies intact and valid in a
// plain image file. False when it does not, or when the kernel could not copy it all: the output
// is then empty again for the careful read (or, when the destination failed, out.Error() says
// why).
bool CopyExfatInKernel(ExfatVolume& volume, const ExfatFileEntry& file, OutputFile& out,
                       ExtractionControl& control, ExtractionObserver* observer) {
    const ExfatContentPlan plan = volume.PlanContent(file);
    if (!plan.Intact || plan.ValidLength < plan.Length || plan.Length == 0) return false;
    const std::uint64_t clusterBytes = volume.ClusterBytes();
    if (clusterBytes == 0) return false;
    std::uint64_t pos = 0;
    for (const ExfatExtent& e : plan.Extents) {
        if (pos >= plan.Length || StopRequested(control) || e.Overwritten) break;
        const std::uint64_t room = plan.Length - pos;
        const std::uint64_t n = e.Clusters >= (room + clusterBytes - 1) / clusterBytes
                                    ? room
                                    : e.Clusters * clusterBytes;
        const auto region = volume.Device().RegionInPlainFile(volume.ClusterSector(e.FirstCluster),
                                                              (n + SectorSize - 1) / SectorSize);
        if (!region || out.CopyFrom(region->fd, region->offset, n) != n) break;
        pos += n;
        if (observer) observer->Advance(pos, plan.Length);
    }
    if (pos == plan.Length) return true;
    if (!out.Error()) out.Truncate(0);
    return false;
}

} // namespace

std::string BytesProgressText(std::uint64_t written, std::uint64_t total) {
    return std::to_string(written) + " / " + std::to_string(total) + " Bytes";
}

ExtractStatus ExtractFatFile(FatVolume& fat, const ExtractionRequest& request,
                             ExtractionControl& control, ExtractionObserver* observer) {
    control.SkipCurrentFile = false;
    if (!fat.Usable()) return ExtractStatus::NoParameters;
    ExtractionObserver* obs = request.save ? observer : nullptr;
    const std::uint64_t size = request.size;
    const std::uint32_t blockBytes = fat.Params().SPC >= 8 ? 4096 : 512;
    if (obs) {
        obs->Begin(size, blockBytes);
        obs->ShowBytes(0, size);
    }
    std::optional<FatExtents> extents =
        FatFileExtents(fat, static_cast<std::uint32_t>(request.locator), size);
    if (!extents) return ExtractStatus::NoFile;
    CopyTarget target(request.destination, request.output, &request.outputCreated);
    if (!target.Open()) return CreateFailure(target.File(), request.save, control);
    return CopyExtents(
        fat.Device(), target, size, request.save, control, obs,
        [&](SectorExtent& e) { return extents->Next(e); }, &request.unreadableBytes);
}

ExtractStatus CopyDataRuns(SectorSource& device, const PartitionParams& params,
                           const std::filesystem::path& destination, std::uint64_t size,
                           const std::vector<DataRun>& runs, ExtractionControl& control,
                           ExtractionObserver* observer, std::uint64_t* unreadableBytes,
                           bool* created) {
    CopyTarget target(destination, nullptr, created);
    return CopyRuns(device, params, target, size, runs, control, observer, unreadableBytes);
}

ExtractStatus ExtractNtfsFile(SectorSource& device, const PartitionParams& params,
                              std::uint64_t partitionSectors, const ExtractionRequest& request,
                              ExtractionControl& control, ExtractionObserver* observer,
                              const std::vector<MftRun>* mftRuns) {
    control.SkipCurrentFile = false;
    ExtractionObserver* obs = request.save ? observer : nullptr;
    if (obs) obs->ShowBytes(0, request.size);
    const NtfsFileContent content = ReadNtfsFileContent(device, params, partitionSectors,
                                                        request.locator, request.size, mftRuns);
    switch (content.kind) {
    case NtfsFileContent::Kind::MediumGone:
        if (request.save) control.SaveCancelled = true;
        return ExtractStatus::MediumGone;
    case NtfsFileContent::Kind::NoFile:
        return ExtractStatus::NoFile;
    case NtfsFileContent::Kind::Resident: {
        const std::uint64_t size = content.size;
        CopyTarget target(request.destination, request.output, &request.outputCreated);
        if (!target.Open()) return CreateFailure(target.File(), request.save, control);
        OutputFile& out = target.File();
        if (obs && size) obs->Begin(size, 4096);
        const ByteSpan bytes = content.ResidentBytes();
        if (!out.Write(bytes.data(), bytes.size())) return WriteFailure(out, request.save, control);
        if (!target.Finish()) return WriteFailure(out, request.save, control);
        if (obs && size) obs->Complete(size);
        return ExtractStatus::Written;
    }
    case NtfsFileContent::Kind::Runs: {
        CopyTarget target(request.destination, request.output, &request.outputCreated);
        return CopyNonResident(device, params, target, content.size, content.header, content.runs,
                               control, obs, &request.unreadableBytes);
    }
    case NtfsFileContent::Kind::Empty:
    default: {
        CopyTarget target(request.destination, request.output, &request.outputCreated);
        if (!target.Open()) return CreateFailure(target.File(), request.save, control);
        if (!target.Finish()) return WriteFailure(target.File(), request.save, control);
        return ExtractStatus::Written;
    }
    }
}

ExtractStatus ExtractExfatFile(ExfatVolume& volume, const ExfatFileEntry& file,
                               const ExtractionRequest& request, ExtractionControl& control,
                               ExtractionObserver* observer) {
    control.SkipCurrentFile = false;
    ExtractionObserver* obs = request.save ? observer : nullptr;
    CopyTarget target(request.destination, request.output, &request.outputCreated);
    if (!target.Open()) return CreateFailure(target.File(), request.save, control);
    OutputFile& out = target.File();
    if (obs) {
        obs->ShowBytes(0, file.DataLength);
        if (file.DataLength) obs->Begin(file.DataLength, 4096);
    }
    if (CopyExfatInKernel(volume, file, out, control, obs)) {
        if (!target.Finish()) return WriteFailure(out, request.save, control);
        if (obs) obs->Complete(file.DataLength);
        return ExtractStatus::Written;
    }
    if (out.Error()) return WriteFailure(out, request.save, control);
    bool writeFailed = false;
    bool stopped = false;
    std::uint64_t written = 0;
    const ExfatReadReport report = volume.ReadContent(file, [&](ByteSpan piece) {
        if (StopRequested(control)) {
            stopped = true;
            return false;
        }
        if (!out.Write(piece.data(), piece.size())) {
            writeFailed = true;
            return false;
        }
        written += piece.size();
        if (obs) obs->Advance(written, file.DataLength);
        return true;
    });
    if (writeFailed) return WriteFailure(out, request.save, control);
    if (!target.Finish()) return WriteFailure(out, request.save, control);
    if (stopped) return ExtractStatus::Stopped;
    if (obs && file.DataLength) obs->Complete(file.DataLength);
    return report.Intact ? ExtractStatus::Written : ExtractStatus::Incomplete;
}

} // namespace vos
