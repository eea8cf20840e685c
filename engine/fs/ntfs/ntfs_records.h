// Parsing NTFS file records from 1024-byte buffers: the update-sequence fixup, the attribute walk
// (bounded by the record), $FILE_NAME, the data attribute and its mapping pairs, and where the MFT
// itself lies. Every offset and length in a record is untrusted.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/sector_source.h"
#include "engine/partitions/partition_params.h"

namespace vos {

// One piece of the MFT on the medium.
struct MftRun {
    std::uint64_t startSector = 0;
    std::uint64_t lengthSectors = 0;
};

inline constexpr std::size_t MftRecordSize = 1024;
inline constexpr std::uint32_t AttrTypeAttributeList = 0x20;
inline constexpr std::uint32_t AttrTypeFileName = 0x30;
inline constexpr std::uint32_t AttrTypeData = 0x80;

// Record flags as stored at offset 22.
inline constexpr std::uint16_t NtfsFlagDeletedFile = 0;
inline constexpr std::uint16_t NtfsFlagFile = 1;
inline constexpr std::uint16_t NtfsFlagDeletedDirectory = 2;
inline constexpr std::uint16_t NtfsFlagDirectory = 3;

// Copies the update-sequence array entries over the last two bytes of each 512-byte stride.
// Does nothing when the array does not fit the buffer; stops early when `cancel` is raised.
void ApplyUpdateSequence(MutableByteSpan record, const std::atomic<bool>* cancel = nullptr);

bool HasFileSignature(ByteSpan record);
std::uint16_t RecordFlags(ByteSpan record);

struct FileNameInfo {
    std::uint32_t parent = 0;
    std::uint64_t created = 0;
    std::string name; // UTF-8; filled only when asked for
    std::uint8_t nameSpace = 0;
};

// The unnamed resident $FILE_NAME of namespace `nameSpace` (0 POSIX, 1 Win32, 2 DOS, 3 both).
// Walks attributes from the offset at 20, ending at type 0 or 0xFFFFFFFF, a length of 0 or above
// 1024, or past offset 1023. The name is decoded only when `withName` is set.
std::optional<FileNameInfo> FindFileName(ByteSpan record, std::uint8_t nameSpace, bool withName);
// Namespaces 1, 3, 2, 0 in turn; the first found.
std::optional<FileNameInfo> FindAnyFileName(ByteSpan record, bool withName);

// Size of the first unnamed data attribute: the real size when non-resident, the content length
// when resident; 0 when there is none.
std::uint64_t RecordFileSize(ByteSpan record);

// Record numbers (low 32 bits of the references) listed by a resident attribute list.
std::vector<std::uint32_t> AttributeListReferences(ByteSpan record);

struct AttributeListEntry {
    std::uint32_t type = 0;
    std::uint8_t nameLength = 0;
    std::uint64_t startVcn = 0;
    std::uint32_t record = 0;
};
// The entries of a resident attribute list (bounded by the record).
std::vector<AttributeListEntry> AttributeListEntries(ByteSpan record);

// The record number of the base record when `record` is an extension record (it holds
// attributes of another file, named by that file's attribute list); 0 for a base record.
std::uint64_t BaseRecordNumber(ByteSpan record);

// True when the record has an attribute list, resident or not.
bool HasAttributeList(ByteSpan record);

// The entries of an attribute list's content (bounded by the content).
std::vector<AttributeListEntry> ParseAttributeList(ByteSpan content);

// The record's attribute list, resident or not (a file of many names or a very fragmented file
// has a list too long for the record; its content is read from the clusters its runs name,
// at most MaxAttributeListBytes).
inline constexpr std::size_t MaxAttributeListBytes = 256 * 1024;
std::vector<AttributeListEntry> ReadAttributeList(SectorSource& device,
                                                  const PartitionParams& params, ByteSpan record);

// Every unnamed $FILE_NAME of the record, in record order, with its name.
std::vector<FileNameInfo> AllFileNames(ByteSpan record);

// The names of a file, one per hard link: those of the base record and of the extension records
// its attribute list names (extension records that do not point back at `recordNumber` are
// passed over). A DOS name is a link of its own only when no other name shares its parent
// (otherwise it is the short form of a long name). Identical names come once.
std::vector<FileNameInfo> FileLinks(SectorSource& device, const PartitionParams& params,
                                    const std::vector<MftRun>& mftRuns, ByteSpan baseRecord,
                                    std::uint64_t recordNumber);

enum class DataKind { None, Resident, NonResident };
struct DataAttribute {
    DataKind kind = DataKind::None;
    std::size_t offset = 0;
};
// The record's unnamed data attribute (named streams are passed over).
DataAttribute FindDataAttribute(ByteSpan record);

// The header fields of a non-resident attribute that decide how its runs are read.
struct NonResidentHeader {
    std::uint16_t flags = 0;               // 0x00FF compressed, 0x4000 encrypted, 0x8000 sparse
    std::uint8_t compressionUnitShift = 0; // log2 of the clusters per compression unit (0: none)
    std::uint64_t realSize = 0;
    std::uint64_t initializedSize = 0; // bytes past it read as zeros
    bool Compressed() const { return (flags & 0x00FF) != 0 && compressionUnitShift != 0; }
};
NonResidentHeader ReadNonResidentHeader(ByteSpan record, std::size_t attrOffset);

// One data run: absolute start cluster and length in clusters; `sparse` runs have no clusters on
// the medium and read as zeros.
struct DataRun {
    std::uint64_t startCluster = 0;
    std::uint64_t length = 0;
    bool sparse = false;
};
struct RunListResult {
    bool accepted = false;
    std::vector<DataRun> runs;
};
// Decodes the mapping pairs of the non-resident attribute at `attrOffset`. The first run's offset
// is unsigned, later ones signed deltas; fields of 1 to 8 bytes; an offset field of 0 bytes is a
// sparse run. Rejected when the pairs start outside the record; a malformed header ends the list.
RunListResult DecodeDataRuns(ByteSpan record, std::size_t attrOffset);

// The data of a record whose unnamed data attribute was moved into extension records (a large,
// fragmented file): the runs of every extent its attribute list names, in VCN order, and the real
// size from the first extent. `accepted` is false when the record has no such list or an extent
// cannot be read.
struct SpreadData {
    RunListResult runs;
    std::uint64_t size = 0;
    NonResidentHeader header; // of the first extent (the one at VCN 0)
};
SpreadData ReadSpreadData(SectorSource& device, const std::vector<MftRun>& mftRuns,
                          ByteSpan baseRecord);
// The same, also following an attribute list that is not resident (read with `params`).
SpreadData ReadSpreadData(SectorSource& device, const PartitionParams& params,
                          const std::vector<MftRun>& mftRuns, ByteSpan baseRecord);

// Where the MFT lies, from the data attribute of record 0 at MftStartSec (and the records its
// attribute list names). Empty when record 0 is unreadable or has no "FILE" signature.
std::vector<MftRun> BuildMftRunList(SectorSource& device, const PartitionParams& params);

// Sector of record r (2 sectors per record) along the runs; 0 when r lies beyond them.
std::uint64_t RecordSector(const std::vector<MftRun>& runs, std::uint64_t record);

// Removes " \ / ? * < > | : from a name and trims white space.
std::string CleanNtfsName(const std::string& name);

} // namespace vos
