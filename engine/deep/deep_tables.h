// The working tables of a Deep search: the FAT boot sectors and directory sectors found anywhere
// in a sector range, the file systems worked out from them, and the partitions of the drive
// behind each scan. Rows are typed; Cells() and FromCells() give and take the decimal text
// cells in column order, the form the recovery log stores.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/file_system_kind.h"

namespace vos {

// File-system number of a directory that fits no file system.
inline constexpr std::uint32_t NoFileSystem = 4294967295u;

// One row of BootSectorTable and of FoundFileSystemTable (columns 0-10 shared, 11 only in the
// latter). An empty cell (a file system inferred from its directories) is an empty optional.
struct FatFileSystemRow {
    std::optional<std::uint64_t> Sector;
    std::optional<std::uint64_t> SPF;
    std::optional<std::uint64_t> SPC;
    std::optional<std::uint64_t> RootSectors;
    std::optional<std::uint64_t> RootStart; // FAT16: absolute first root sector; FAT32: cluster
    std::optional<std::uint64_t> ReserveSectors;
    std::optional<std::uint64_t> Cluster0Start;
    std::optional<std::uint64_t> firstFAT;
    std::optional<std::uint64_t> secondFAT;
    std::optional<std::uint64_t> TotalSectors;      // the file system's end sector
    FileSystemKind PartType = FileSystemKind::None; // FAT12, FAT16, FAT32 or exFAT
    std::optional<std::uint64_t> EndSector;         // not filled by the scan

    static const std::array<std::string, 12>& Headings();
    std::array<std::string, 12> Cells() const;
    // A cell that is not a decimal number (or is empty) becomes an empty optional; a PartType
    // that names no file system becomes None.
    static FatFileSystemRow FromCells(const std::array<std::string, 12>& cells);
    bool operator==(const FatFileSystemRow&) const = default;
};

// One row of FoundDirectoryTable: the first sector of a directory cluster ("." and "..").
struct FoundDirectoryRow {
    std::uint64_t Sector = 0;
    std::uint32_t SelfCluster = 0;
    std::uint32_t ParentCluster = 0;
    std::uint32_t FileSystem = 0; // 0 not assigned yet, n the n-th found, NoFileSystem none
    std::uint16_t Date = 0;
    std::uint16_t Time = 0;
    std::uint64_t Cluster0Start = 0;
};

// What a Deep FAT scan found and worked out. Emptied when a scan starts.
struct DeepFatTables {
    std::vector<FatFileSystemRow> bootSectors;  // BootSectorTable
    std::vector<FoundDirectoryRow> directories; // FoundDirectoryTable
    std::vector<FatFileSystemRow> fileSystems;  // FoundFileSystemTable; row n-1 is n
    // Sectors of well-formed directory entries that do not begin a folder (a deleted folder's
    // later clusters); each file system takes those on its cluster starts. Bounded in size.
    std::vector<std::uint64_t> looseDirectorySectors;
    std::uint64_t FoundFileSystemCount() const { return fileSystems.size(); }
    void Clear() {
        bootSectors.clear();
        directories.clear();
        fileSystems.clear();
        looseDirectorySectors.clear();
    }
};

// One row of DeepDriveTable: a partition of the drive behind a Deep scan.
struct DeepDriveTableRow {
    std::string Drive; // the disk index, or a found partition's source key
    std::string Part;  // position in the table, from 1
    std::string St_Sec;
    std::string End_Sec;
    std::string Clus0;
    std::string Drive_E_Sec;

    static const std::array<std::string, 6>& Headings();
    std::array<std::string, 6> Cells() const {
        return {Drive, Part, St_Sec, End_Sec, Clus0, Drive_E_Sec};
    }
    static DeepDriveTableRow FromCells(const std::array<std::string, 6>& c) {
        return {c[0], c[1], c[2], c[3], c[4], c[5]};
    }
    bool operator==(const DeepDriveTableRow&) const = default;
};

// Kept across scans until a search mode is chosen again; every scan appends its rows.
struct DeepDriveTable {
    std::vector<DeepDriveTableRow> rows;
    // Appends a row numbered after the rows already there.
    void Append(const std::string& drive, std::uint64_t start, std::uint64_t end,
                std::uint64_t cluster0Start, std::uint64_t driveEnd);
    // One row per partition of a disk's list, in list order: the disk index, the partition's
    // start (also its cluster 0), its end cut to the disk, and the disk's sector count.
    void AppendDiskPartitions(int diskIndex, const std::vector<std::uint64_t>& starts,
                              const std::vector<std::uint64_t>& ends, std::uint64_t diskSectors);
};

} // namespace vos
