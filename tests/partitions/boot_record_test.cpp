/*
 * Tests reading partition parameters from FAT16, FAT32 and NTFS boot records built in memory,
 * including the fall-back to backup copies when the primary is blank or inconsistent. It also
 * tests estimating a FAT layout from directory clusters alone. Each test builds an image with the
 * support builders, may damage bytes of it, and checks the resulting PartitionParams fields. A
 * last round feeds random short images to both readers only to see that they return.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/partitions/boot_record.h"
#include "support/image_builders.h"

namespace vos {
namespace {

// Worked numbers: partition at 63 plus 4 reserved sectors puts the first FAT at 67, and the second
// at 67 + 245 = 312. The root folder follows at 312 + 245 = 557 and spans 512 entries × 32 bytes /
// 512 = 32 sectors. Data starts at 589, and Cluster0Start = 589 − 2 × 32 = 525.
TEST(ReadBootRecord, Fat16Layout) {
    MemoryImage disk(2000);
    test::BuildFat16(
        disk, 63,
        {.reserved = 4, .sectorsPerFat = 245, .sectorsPerCluster = 32, .rootEntries = 512});
    PartitionParams p;
    ASSERT_TRUE(ReadBootRecord(disk, {FileSystemKind::Fat16, 63, 1000}, p));
    EXPECT_EQ(p.RootSec, 32u);
    EXPECT_EQ(p.RootStartSec, 557u);
    EXPECT_EQ(p.firstFAT, 67u);
    EXPECT_EQ(p.secondFAT, 312u);
    EXPECT_EQ(p.Cluster0Start, 525u);
    EXPECT_EQ(p.SPF, 245u);
    EXPECT_EQ(p.SPC, 32u);
    EXPECT_EQ(p.ReserveSecStart, 4u);
}

TEST(ReadBootRecord, FatFailures) {
    struct Case {
        const char* name;
        std::function<void(MemoryImage&)> damage;
        FileSystemKind fs;
    };
    // Byte 510 holds the boot signature, sector 63 + 4 + 245 is the start of the second FAT, and
    // byte 13 is the sectors-per-cluster field.
    const Case cases[] = {
        {"no signature", [](MemoryImage& d) { d.SectorBytes(63)[510] = 0; }, FileSystemKind::Fat16},
        {"second FAT not 0xF8", [](MemoryImage& d) { d.SectorBytes(63 + 4 + 245)[0] = 0; },
         FileSystemKind::Fat16},
        {"zero sectors per cluster", [](MemoryImage& d) { d.SectorBytes(63)[13] = 0; },
         FileSystemKind::Fat16},
        {"unknown file system", [](MemoryImage&) {}, FileSystemKind::Unknown},
    };
    for (const auto& c : cases) {
        MemoryImage disk(2000);
        test::BuildFat16(disk, 63, {});
        c.damage(disk);
        PartitionParams p;
        EXPECT_FALSE(ReadBootRecord(disk, {c.fs, 63, 1000}, p)) << c.name;
    }
}

// 70000 sectors per FAT does not fit in 16 bits. Cluster0Start is the data start minus two
// clusters of 8 sectors. For FAT32 RootStartSec holds the root cluster, and RootSec is 0.
TEST(ReadBootRecord, Fat32PrimaryBackupAndWideFat) {
    const test::Fat32Layout layout{
        .reserved = 32, .sectorsPerFat = 70000, .sectorsPerCluster = 8, .rootCluster = 2};
    MemoryImage disk(8192 + 32 + 2 * 70000 + 100);
    test::BuildFat32(disk, 8192, layout);
    PartitionParams primary;
    ASSERT_TRUE(ReadBootRecord(disk, {FileSystemKind::Fat32, 8192, disk.SectorCount()}, primary));
    EXPECT_EQ(primary.secondFAT, 8192u + 32 + 70000); // the full 32-bit sectors per FAT
    EXPECT_EQ(primary.Cluster0Start, 8192u + 32 + 140000 - 16);
    EXPECT_EQ(primary.RootStartSec, 2u);
    EXPECT_EQ(primary.RootSec, 0u);

    // Blank primary: the backup at start + 6 gives the same parameters.
    std::fill_n(disk.SectorBytes(8192).begin(), 512, 0);
    PartitionParams backup;
    ASSERT_TRUE(ReadBootRecord(disk, {FileSystemKind::Fat32, 8192, disk.SectorCount()}, backup));
    EXPECT_EQ(primary, backup);

    // Primary with signature but a wrong FAT size: the backup's values are taken.
    test::BuildFat32(disk, 8192, layout);
    // Offset 36 is the FAT32 sectors-per-FAT field.
    test::PutU32(disk.SectorBytes(8192), 36, 12345);
    PartitionParams repaired;
    ASSERT_TRUE(ReadBootRecord(disk, {FileSystemKind::Fat32, 8192, disk.SectorCount()}, repaired));
    EXPECT_EQ(primary, repaired);
}

struct NtfsCase {
    const char* name;
    test::NtfsLayout layout;
    bool ok;
    std::uint32_t recordSec, indexSec;
    bool mftZero;
};

// The expected counts are sectors per MFT record and per index record. A record of 3 sectors and a
// cluster of 3 sectors are both rejected. With the MFT missing but the mirror valid, reading
// succeeds with MftStartSec left at 0.
TEST(ReadBootRecord, NtfsCases) {
    const NtfsCase cases[] = {
        {"defaults", {}, true, 2, 8, false},
        {"one cluster per record",
         {.sectorsPerCluster = 8, .recordValue = 1, .indexValue = 1},
         true,
         8,
         8,
         false},
        {"record size 3 sectors rejected",
         {.sectorsPerCluster = 1, .recordValue = 3},
         false,
         0,
         0,
         false},
        {"bad cluster size", {.sectorsPerCluster = 3}, false, 0, 0, false},
        {"MFT missing, mirror valid", {.writeMft = false}, true, 2, 8, true},
        {"neither MFT nor mirror", {.writeMft = false, .writeMirror = false}, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        MemoryImage disk(3000);
        test::BuildNtfs(disk, 100, 0, c.layout);
        PartitionParams p;
        const bool ok = ReadBootRecord(disk, {FileSystemKind::Ntfs, 100, 2999}, p);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Fields are compared only when both sides expect success.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(p.MftRecordSec, c.recordSec) << c.name;
        EXPECT_EQ(p.IndexRecordSec, c.indexSec) << c.name;
        EXPECT_EQ(p.MftStartSec == 0, c.mftZero) << c.name;
        EXPECT_EQ(p.Cluster0Start, 100u);
        // The mirror lies at the partition start plus its cluster number times sectors per
        // cluster.
        EXPECT_EQ(p.MftMirrStartSec, 100u + c.layout.mirrorCluster * c.layout.sectorsPerCluster);
    }
}

TEST(ReadBootRecord, NtfsBackupCopies) {
    // Primary blank: the copy at the end is used, whether the end names the last sector (GUID)
    // or the first sector after the partition (classic table).
    for (std::uint64_t end : {2999u, 3000u}) {
        MemoryImage disk(3001);
        test::BuildNtfs(disk, 100, 2999, {});
        std::fill_n(disk.SectorBytes(100).begin(), 512, 0);
        PartitionParams p;
        ASSERT_TRUE(ReadBootRecord(disk, {FileSystemKind::Ntfs, 100, end}, p)) << end;
        // MFT at cluster 4 of 8 sectors past the partition start.
        EXPECT_EQ(p.MftStartSec, 100u + 4 * 8);
    }
    // Primary with a bad cluster size falls back to the backup copy.
    MemoryImage disk(3001);
    test::BuildNtfs(disk, 100, 2999, {});
    // 5 sectors per cluster is not a power of two, so the primary is refused.
    disk.SectorBytes(100)[13] = 5;
    PartitionParams p;
    EXPECT_TRUE(ReadBootRecord(disk, {FileSystemKind::Ntfs, 100, 2999}, p));
    EXPECT_EQ(p.SPC, 8u);
    // No copy at all calls the lost-partition hook.
    MemoryImage blank(3001);
    int hooked = 0;
    // Neither the primary nor the backup holds a boot record, so the hook runs exactly once.
    EXPECT_FALSE(ReadBootRecord(blank, {FileSystemKind::Ntfs, 100, 2999}, p, [&] { ++hooked; }));
    EXPECT_EQ(hooked, 1);
}

// A directory cluster starting with "." and ".." entries that name `cluster`.
void PutDirectoryStart(MemoryImage& disk, std::uint64_t sector, std::uint32_t cluster) {
    // The cluster number is split: low 16 bits at offset 26, high 16 bits at offset 20, as in a
    // FAT directory entry.
    auto s = disk.SectorBytes(sector);
    test::PutText(s, 0, ".          ");
    test::PutU16(s, 26, cluster & 0xFFFF);
    test::PutU16(s, 20, cluster >> 16);
    test::PutText(s, 32, "..         ");
}

// Cluster 3 at 10000 and cluster 5 at 10064 give 64 / 2 = 32 sectors per cluster, and
// Cluster0Start = 10000 − 3 × 32 = 9904. The data start of 9968, less 32 reserved sectors, is
// shared by two FATs.
TEST(EstimateFatParams, FindsLayoutFromTwoDirectories) {
    MemoryImage disk(12000);
    PutDirectoryStart(disk, 10000, 3);
    PutDirectoryStart(disk, 10064, 5);
    PartitionParams p;
    ASSERT_TRUE(EstimateFatParams(disk, {FileSystemKind::Fat32, 0, 12000}, p));
    EXPECT_EQ(p.SPC, 32u);
    EXPECT_EQ(p.Cluster0Start, 9904u);
    EXPECT_EQ(p.ReserveSecStart, 32u);
    EXPECT_EQ(p.RootStartSec, 2u);
    const std::uint64_t dataStart = 10000 - 32;
    EXPECT_EQ(p.SPF, (dataStart - 32) / 2);
    EXPECT_EQ(p.firstFAT, 32u);
    EXPECT_EQ(p.secondFAT, 32u + p.SPF);
}

TEST(EstimateFatParams, IgnoresInconsistentCandidates) {
    MemoryImage disk(12000);
    PutDirectoryStart(disk, 10000, 3);
    PutDirectoryStart(disk, 10050, 5); // 50 / 2 = 25: not a cluster size
    PutDirectoryStart(disk, 10006, 5); // 6 / 2 = 3: not a power of two
    PartitionParams p;
    EXPECT_FALSE(EstimateFatParams(disk, {FileSystemKind::Fat16, 0, 12000}, p));
    // Paired with cluster 3 at 10000, this gives 128 / 4 = 32 sectors per cluster. RootSec 32 and
    // a root after one reserved sector and two FATs are the FAT16 result expected.
    PutDirectoryStart(disk, 10128, 7); // 128 / 4 = 32 works
    p = {};
    ASSERT_TRUE(EstimateFatParams(disk, {FileSystemKind::Fat16, 0, 12000}, p));
    EXPECT_EQ(p.SPC, 32u);
    EXPECT_EQ(p.RootSec, 32u);
    EXPECT_EQ(p.RootStartSec, 1u + 2 * p.SPF);
}

TEST(EstimateFatParams, FatSignatureSetsReservedSectors) {
    MemoryImage disk(12000);
    // The F8 FF bytes at sector 6 are taken as the start of the first FAT, which sets the reserved
    // count to 6.
    disk.SectorBytes(6)[0] = 0xF8;
    disk.SectorBytes(6)[1] = 0xFF;
    PutDirectoryStart(disk, 10000, 3);
    PutDirectoryStart(disk, 10064, 5);
    PartitionParams p;
    ASSERT_TRUE(EstimateFatParams(disk, {FileSystemKind::Fat16, 0, 12000}, p));
    EXPECT_EQ(p.ReserveSecStart, 6u);
    EXPECT_EQ(p.firstFAT, 6u);
}

// Requests a stop once n sectors have been reported. It holds the stop_source by reference, so the
// source must outlive it.
class StopAfter : public ScanObserver {
public:
    explicit StopAfter(std::stop_source& s, int n) : source_(s), left_(n) {}
    void OnSector(std::uint64_t, std::uint64_t) override {
        if (--left_ <= 0) source_.request_stop();
    }
    int sectors = 0;

private:
    std::stop_source& source_;
    int left_;
};

TEST(EstimateFatParams, StopsWhenAsked) {
    MemoryImage disk(20000);
    PutDirectoryStart(disk, 15000, 3);
    PutDirectoryStart(disk, 15064, 5);
    std::stop_source stop;
    StopAfter observer(stop, 2);
    PartitionParams p;
    // Stopping after two sectors comes long before the directories at 15000, so the estimate fails
    // and leaves SPC at 0.
    EXPECT_FALSE(
        EstimateFatParams(disk, {FileSystemKind::Fat32, 0, 20000}, p, observer, stop.get_token()));
    EXPECT_EQ(p.SPC, 0u);
}

// Images of 0 to 39 sectors filled with random bytes; half of those with a sector get a boot
// signature at sector 0. The end is either the image size or ~0, far past it. Results are ignored:
// only returning counts.
TEST(BootRecords, RandomAndTruncatedInputsNeverCrash) {
    std::mt19937_64 rng(777);
    for (int round = 0; round < 200; ++round) {
        MemoryImage disk(static_cast<std::uint64_t>(rng() % 40));
        for (auto& b : disk.Bytes()) b = static_cast<std::uint8_t>(rng());
        if (disk.SectorCount() > 0 && rng() % 2) test::PutSignature(disk.SectorBytes(0));
        for (FileSystemKind fs :
             {FileSystemKind::Fat16, FileSystemKind::Fat32, FileSystemKind::Ntfs}) {
            PartitionParams p;
            const std::uint64_t end = rng() % 2 ? disk.SectorCount() : ~0ULL;
            ReadBootRecord(disk, {fs, 0, end}, p);
            // The estimate is tried only for the FAT kinds.
            if (fs != FileSystemKind::Ntfs) EstimateFatParams(disk, {fs, 0, disk.SectorCount()}, p);
        }
    }
}

} // namespace
} // namespace vos
