#include "engine/core/file_system_kind.h"

#include <gtest/gtest.h>

namespace vos {
namespace {

// The names are what the drive tree, the views and the recovery log show: each kind reads back
// from its own name, and only from that exact spelling.
TEST(FileSystemKind, NamesReadBackAndNothingElseDoes) {
    const struct {
        FileSystemKind kind;
        const char* name;
    } named[] = {{FileSystemKind::None, ""},       {FileSystemKind::Unknown, "Unknown"},
                 {FileSystemKind::Fat12, "FAT12"}, {FileSystemKind::Fat16, "FAT16"},
                 {FileSystemKind::Fat32, "FAT32"}, {FileSystemKind::Ntfs, "NTFS"},
                 {FileSystemKind::Exfat, "exFAT"}};
    for (const auto& c : named) {
        EXPECT_EQ(FileSystemName(c.kind), c.name);
        EXPECT_EQ(ParseFileSystemName(c.name), c.kind) << c.name;
    }
    for (const char* other : {"fat32", "EXFAT", "ntfs", "FAT", "ext4", "FAT32 ", "unknown"})
        EXPECT_EQ(ParseFileSystemName(other), std::nullopt) << other;
}

TEST(FileSystemKind, SearchableKinds) {
    EXPECT_TRUE(IsFat(FileSystemKind::Fat12));
    EXPECT_FALSE(IsFat(FileSystemKind::Exfat));
    for (FileSystemKind k : {FileSystemKind::Fat12, FileSystemKind::Fat16, FileSystemKind::Fat32,
                             FileSystemKind::Ntfs, FileSystemKind::Exfat})
        EXPECT_TRUE(IsSearchable(k)) << k;
    EXPECT_FALSE(IsSearchable(FileSystemKind::None));
    EXPECT_FALSE(IsSearchable(FileSystemKind::Unknown));
}

} // namespace
} // namespace vos
