/*
 * Turns a file record into a description of where the file's bytes lie, then walks that
 * description. ReadNtfsFileContent reads and fixes up the record and classifies its unnamed data
 * attribute in one of three ways: resident, runs, or data spread over extension records, which is
 * found through the attribute list when MFT runs are given. For runs, LayoutOfRuns reads the
 * attribute header into a layout. A caller then walks plain stretches with NtfsRunExtents or, when
 * the data is compressed, gathers units with NtfsCompressionUnits and passes each unit's read
 * clusters to ExpandCompressionUnit.
 */
#include "engine/fs/ntfs/ntfs_content.h"

#include <algorithm>

#include "engine/core/careful_read.h"
#include "engine/fs/ntfs/lznt1.h"

namespace vos {

NtfsFileContent ReadNtfsFileContent(SectorSource& device, const PartitionParams& params,
                                    std::uint64_t partitionSectors, std::uint64_t recordSector,
                                    std::uint64_t size, const std::vector<MftRun>* mftRuns) {
    NtfsFileContent c;
    std::array<std::uint8_t, MftRecordSize>& rec = c.record;
    const ReadResult r = device.Read(recordSector, rec);
    // This is checked before the signature, so a vanished medium is told apart from a record that
    // merely holds no file.
    if (IsMediumGoneError(r.error)) {
        c.kind = NtfsFileContent::Kind::MediumGone;
        return c;
    }
    // A record that is not one (wiped, overwritten) holds nothing of the file.
    if (!r.Ok() || r.bytesRead < rec.size() || !HasFileSignature(rec)) return c;
    // The fixup must come before any attribute is parsed, because until then the last two bytes of
    // each sector hold the sequence number and not the record's own data.
    ApplyUpdateSequence(rec);
    const std::uint64_t limit = partitionSectors * SectorSize;
    const DataAttribute data = FindDataAttribute(rec);
    switch (data.kind) {
    case DataKind::Resident:
        // Content is taken to start 24 bytes into the attribute and must end within the first 1023
        // bytes of the record. Example: an attribute at 0x98 puts the content at 176, so a size of
        // 900 (ending at 1076) yields NoFile.
        if (size > 0xFFFFFFFFULL || data.offset + 24 + size > 1023) return c;
        c.kind = NtfsFileContent::Kind::Resident;
        c.size = size;
        c.residentOffset = data.offset + 24;
        return c;
    case DataKind::NonResident: {
        RunListResult list = DecodeDataRuns(rec, data.offset);
        if (!list.accepted) return c;
        // A file emptied after it held data keeps a non-resident attribute without runs.
        if (list.runs.empty() && size != 0) return c;
        c.kind = NtfsFileContent::Kind::Runs;
        // The runs are not checked against the size, so clamping to the partition's byte count
        // keeps a corrupt size from driving a copy past the partition.
        c.size = std::min(size, limit);
        c.header = ReadNonResidentHeader(rec, data.offset);
        c.runs = std::move(list.runs);
        return c;
    }
    case DataKind::None:
    default:
        // Any other kind, including data moved out of the record, is looked for in the extension
        // records that the attribute list names; if that fails, the file is empty.
        if (mftRuns) {
            SpreadData spread = ReadSpreadData(device, params, *mftRuns, rec);
            if (spread.runs.accepted && !spread.runs.runs.empty()) {
                c.kind = NtfsFileContent::Kind::Runs;
                c.size = std::min(size, limit);
                c.header = spread.header;
                c.runs = std::move(spread.runs.runs);
                return c;
            }
        }
        c.kind = NtfsFileContent::Kind::Empty;
        return c;
    }
}

NtfsRunLayout LayoutOfRuns(const PartitionParams& params, const NonResidentHeader& header) {
    NtfsRunLayout layout;
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(params.SPC) * SectorSize;
    // The shift is capped at 8 before shifting, so the shift stays defined. Example: 8 sectors a
    // cluster (4096 bytes) and shift 4 give 65536-byte units of 16 clusters, within the 1 MiB
    // limit.
    layout.compressed = header.Compressed() && header.compressionUnitShift <= 8 &&
                        (clusterBytes << header.compressionUnitShift) <= MaxCompressionUnitBytes;
    if (layout.compressed) layout.unitClusters = 1ULL << header.compressionUnitShift;
    // Bytes past the initialized size were never written and read as zeros. It counts only when
    // the header is consistent and names a part of the file (a corrupt or hand-made header with
    // 0 there must not blank a file).
    if (header.initializedSize != 0 && header.initializedSize < header.realSize)
        layout.validBytes = header.initializedSize;
    return layout;
}

bool NtfsRunExtents::Next(SectorExtent& e) {
    while (next_ < runs_.size()) {
        const DataRun& run = runs_[next_++];
        if (run.length == 0) continue;
        e.sector = params_.Cluster0Start + run.startCluster * params_.SPC;
        e.sectors = run.length * params_.SPC;
        // Dividing back detects a product that overflowed 64 bits; the saturated value then stands
        // in for the true length.
        if (e.sectors / params_.SPC != run.length) e.sectors = ~0ULL; // bounded by the size
        e.zero = run.sparse;
        return true;
    }
    return false;
}

bool NtfsCompressionUnits::Next(CompressionUnit& unit) {
    unit.pieces.clear();
    unit.clusters = 0;
    unit.allocated = 0;
    // Clusters are taken run by run until the unit is full, and the position inside a run carries
    // across calls. Example with 16-cluster units: a 20-cluster run fills one unit and leaves 4
    // clusters for the next unit, which then continues into the following run. A zero-length run
    // gives a take of 0 and is just stepped over.
    while (unit.clusters < unitClusters_ && runIndex_ < runs_.size()) {
        const DataRun& r = runs_[runIndex_];
        const std::uint64_t take = std::min(r.length - inRun_, unitClusters_ - unit.clusters);
        if (take > 0) {
            unit.pieces.push_back({r.startCluster + inRun_, take, r.sparse});
            unit.clusters += take;
            inRun_ += take;
            if (!r.sparse) unit.allocated += take;
        }
        if (inRun_ >= r.length) {
            ++runIndex_;
            inRun_ = 0;
        }
    }
    // A final unit cut short by the end of the runs is still returned, with fewer clusters than
    // the unit size.
    return unit.clusters != 0;
}

bool ExpandCompressionUnit(const CompressionUnit& unit, ByteSpan packed, MutableByteSpan out) {
    if (unit.allocated == 0) {
        std::fill(out.begin(), out.end(), 0);
        return true;
    }
    // All clusters allocated means the unit was stored uncompressed; some but not all means it
    // holds LZNT1 data.
    if (unit.allocated == unit.clusters) {
        const std::size_t n = std::min(packed.size(), out.size());
        std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
        return true;
    }
    if (DecompressLznt1(packed, out)) return true;
    // DecompressLznt1 leaves partial output on failure, so the output is wiped to keep the rule
    // that a failed unit reads as zeros.
    std::fill(out.begin(), out.end(), 0);
    return false;
}

} // namespace vos
