// Feeds arbitrary bytes to the NTFS record readers. The first 1024 bytes are a file record (its
// update sequence applied): its attributes, names, attribute list, data attribute, non-resident
// header and mapping pairs are read. The whole input also becomes a small volume (4 KiB clusters,
// the MFT at sector 32 holding that record as record 0), whose MFT run list, extension records,
// hard links and spread data are followed, and whose MFT is walked and its root listed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/partitions/partition_params.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/recovery/ntfs/ntfs_recovery.h"
#include "engine/results/folder_listing.h"

namespace {

constexpr std::uint64_t MftSector = 32;

void ReadRecord(vos::ByteSpan r) {
    vos::HasFileSignature(r);
    vos::RecordFlags(r);
    vos::FindAnyFileName(r, true);
    vos::AllFileNames(r);
    vos::RecordFileSize(r);
    vos::AttributeListReferences(r);
    vos::AttributeListEntries(r);
    vos::BaseRecordNumber(r);
    vos::HasAttributeList(r);
    const vos::DataAttribute data = vos::FindDataAttribute(r);
    if (data.kind == vos::DataKind::NonResident) {
        vos::ReadNonResidentHeader(r, data.offset);
        vos::DecodeDataRuns(r, data.offset);
    }
    // Mapping pairs at an arbitrary offset, as a corrupt attribute header would name.
    if (r.size() >= 2) vos::DecodeDataRuns(r, (r[0] | r[1] << 8) % 1100);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> record(vos::MftRecordSize, 0);
    std::copy_n(data, std::min(size, vos::MftRecordSize), record.begin());
    vos::ApplyUpdateSequence(record);
    ReadRecord(record);
    vos::ParseAttributeList(vos::ByteSpan(data, size));

    std::vector<std::uint8_t> bytes(MftSector * 512, 0);
    bytes.insert(bytes.end(), data, data + size);
    vos::MemoryImage disk(std::move(bytes));
    vos::PartitionParams params;
    params.SPC = 8;
    params.Cluster0Start = 0;
    params.MftStartSec = MftSector;
    params.MftRecordSec = 2;
    params.IndexRecordSec = 8;
    const std::vector<vos::MftRun> runs = vos::BuildMftRunList(disk, params);
    vos::ReadAttributeList(disk, params, record);
    vos::FileLinks(disk, params, runs, record, 0);
    vos::ReadSpreadData(disk, params, runs, record);

    vos::SearchContext ctx(disk, {vos::FileSystemKind::Ntfs, 0, disk.SectorCount()},
                           vos::MakeFileSystemReader);
    ctx.ScanParameters = params;
    vos::NtfsWalk(ctx, vos::NullObserver(), {});
    vos::FolderListing listing;
    vos::ListNtfsFolder(ctx, 5, listing);
    return 0;
}
