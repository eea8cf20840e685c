// What an NTFS file's content is, read from its file record: bytes kept in the record itself, or
// data runs (sparse runs read as zeros, compression units expanded, bytes past the initialized
// size zeros), or nothing at all.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/sector_source.h"
#include "engine/fs/file_extents.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/partitions/partition_params.h"

namespace vos {

// Largest compression unit expanded in memory (NTFS compresses only with clusters of at most
// 4 KiB, 16 clusters a unit: 64 KiB).
inline constexpr std::uint64_t MaxCompressionUnitBytes = 1 << 20;

struct NtfsFileContent {
    enum class Kind {
        MediumGone, // the medium stopped answering while the record was read
        NoFile,     // not a file record (wiped, overwritten), or data that cannot be located
        Resident,   // the bytes lie in the record: ResidentBytes()
        Runs,       // the data runs and the header of their attribute
        Empty,      // no unnamed data anywhere: an empty file
    };
    Kind kind = Kind::NoFile;
    // Bytes the file has: the size asked for, bounded by the partition when the data is in runs
    // (a corrupt size never makes a copy write more than the partition holds).
    std::uint64_t size = 0;
    std::array<std::uint8_t, MftRecordSize> record{};
    std::size_t residentOffset = 0;
    NonResidentHeader header;
    std::vector<DataRun> runs;

    ByteSpan ResidentBytes() const { return ByteSpan(record).subspan(residentOffset, size); }
};

// Reads the file record at `recordSector` and says where the content of a file of `size` bytes
// lies. Resident data must fit inside the record; a non-resident attribute without runs is an
// empty file only when the size is 0. With `mftRuns`, data moved into extension records (named by
// the attribute list) is found there; without, such a record is an empty file.
NtfsFileContent ReadNtfsFileContent(SectorSource& device, const PartitionParams& params,
                                    std::uint64_t partitionSectors, std::uint64_t recordSector,
                                    std::uint64_t size, const std::vector<MftRun>* mftRuns);

// How the runs of a non-resident attribute hold the content (`params.SPC` must not be 0).
struct NtfsRunLayout {
    bool compressed = false;        // LZNT1 compression units of `unitClusters` clusters
    std::uint64_t unitClusters = 0; // set when compressed
    // Bytes at and past this were never written and read as zeros (~0: all were written).
    std::uint64_t validBytes = ~0ULL;
};
NtfsRunLayout LayoutOfRuns(const PartitionParams& params, const NonResidentHeader& header);

// The stretches of a data-run list in file order, one run at a time (sparse runs as zeros,
// empty runs passed over).
class NtfsRunExtents {
public:
    NtfsRunExtents(const PartitionParams& params, const std::vector<DataRun>& runs)
        : params_(params), runs_(runs) {}
    bool Next(SectorExtent& e);

private:
    const PartitionParams& params_;
    const std::vector<DataRun>& runs_;
    std::size_t next_ = 0;
};

// One compression unit along the runs: where its clusters lie (sparse or not), how many clusters
// it spans and how many of them are on the medium.
struct CompressionUnit {
    struct Piece {
        std::uint64_t cluster = 0;
        std::uint64_t count = 0;
        bool sparse = false;
    };
    std::vector<Piece> pieces;
    std::uint64_t clusters = 0;
    std::uint64_t allocated = 0;
};

// The compression units of a data-run list in file order.
class NtfsCompressionUnits {
public:
    NtfsCompressionUnits(const std::vector<DataRun>& runs, std::uint64_t unitClusters)
        : runs_(runs), unitClusters_(unitClusters) {}
    // The next unit; false when the runs end before it.
    bool Next(CompressionUnit& unit);

private:
    const std::vector<DataRun>& runs_;
    std::uint64_t unitClusters_;
    std::size_t runIndex_ = 0;
    std::uint64_t inRun_ = 0;
};

// The content of one unit from its allocated clusters as read (`packed`, in order): zeros when
// none is allocated, the clusters as they are (then zeros) when all are, else the LZNT1 data they
// hold expanded. `out` is the unit's full size. False when the data does not expand: `out` is
// zeros then.
bool ExpandCompressionUnit(const CompressionUnit& unit, ByteSpan packed, MutableByteSpan out);

} // namespace vos
