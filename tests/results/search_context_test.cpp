// Which reader a folder or a row of a result is read through.
#include <gtest/gtest.h>

#include "basic/tiny_fat.h"
#include "engine/recovery/fat/fat_reader.h"
#include "engine/recovery/file_system_readers.h"

namespace vos {
namespace {

// A Basic search reads through one reader of the selection's kind, whatever file system the
// selection is switched to later (a reader handed out before stays usable).
TEST(SearchContextReaders, BasicSearchFollowsTheSelectionsKind) {
    MemoryImage image(64);
    SearchContext ctx(image, {FileSystemKind::Fat16, 0, 64}, MakeFileSystemReader);
    struct Case {
        FileSystemKind kind;
        bool hasReader;
        FileSystemKind readerKind;
        std::uint64_t rootId;
    };
    const Case cases[] = {
        {FileSystemKind::Fat16, true, FileSystemKind::Fat16, FatRootId},
        {FileSystemKind::Fat32, true, FileSystemKind::Fat32, FatRootId},
        {FileSystemKind::Exfat, true, FileSystemKind::Exfat, 0},
        {FileSystemKind::Ntfs, true, FileSystemKind::Ntfs, NtfsRootId},
        {FileSystemKind::None, false, FileSystemKind::None, 0},
    };
    FileSystemReader* first = ctx.ReaderFor(std::nullopt);
    for (const Case& c : cases) {
        ctx.selection.fileSystem = c.kind;
        ListingRow row;
        row.cluster0Start = 123; // ignored: a Basic search has one file system
        FileSystemReader* reader = ctx.ReaderFor(row);
        ASSERT_EQ(reader != nullptr, c.hasReader) << FileSystemName(c.kind);
        EXPECT_EQ(ctx.RootReaders().size(), c.hasReader ? 1u : 0u);
        if (!reader) continue;
        EXPECT_EQ(reader->Kind(), c.readerKind);
        EXPECT_EQ(reader->RootFolderId(), c.rootId);
        EXPECT_EQ(ctx.ReaderFor(FolderNode{}).reader, reader);
        EXPECT_FALSE(ctx.ReaderFor(FolderNode{}).cluster0Start);
    }
    ctx.selection.fileSystem = FileSystemKind::Fat16;
    EXPECT_EQ(ctx.ReaderFor(std::nullopt), first);
}

// Without parameters there is nothing to read: no rows, and a copy says so.
TEST(SearchContextReaders, FatReaderWithoutAVolumeListsNothing) {
    MemoryImage image(64);
    SearchContext ctx(image, {FileSystemKind::Fat16, 0, 64}, MakeFileSystemReader);
    FileSystemReader* reader = ctx.ReaderFor(std::nullopt);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->ListFiles(FatRootId).empty());
    ExtractionRequest req;
    ExtractionControl control;
    EXPECT_EQ(reader->Extract(req, control), ExtractStatus::NoParameters);
}

// A result with found file systems reads each folder and row through the one it names; a row
// that names none is read through none, one that names no file system through the first.
TEST(SearchContextReaders, FoundFileSystemsAreChosenByCluster0Start) {
    test::TinyFat16 a;
    SearchContext ctx(a.image, {FileSystemKind::Fat16, 0, test::TinyFat16::Sectors},
                      MakeFileSystemReader);
    PartitionParams other = a.params;
    other.Cluster0Start += 2000;
    ctx.AddFoundFileSystem(
        a.params.Cluster0Start,
        std::make_unique<FatReader>(
            ctx, std::make_unique<FatVolume>(a.image, FileSystemKind::Fat16, a.params, a.Sectors)));
    ctx.AddFoundFileSystem(
        other.Cluster0Start,
        std::make_unique<FatReader>(
            ctx, std::make_unique<FatVolume>(a.image, FileSystemKind::Fat12, other, a.Sectors)));
    ASSERT_EQ(ctx.FoundFileSystemReaders(), 2u);
    FileSystemReader* first = ctx.FoundFileSystemReader(0);
    FileSystemReader* second = ctx.FoundFileSystemReader(1);
    EXPECT_EQ(second->Kind(), FileSystemKind::Fat12);
    EXPECT_EQ(second->Parameters().Cluster0Start, other.Cluster0Start);
    EXPECT_EQ(ctx.ReaderFor(other.Cluster0Start), second);
    EXPECT_EQ(ctx.ReaderFor(a.params.Cluster0Start), first);
    EXPECT_EQ(ctx.ReaderFor(std::nullopt), first);
    EXPECT_EQ(ctx.ReaderFor(other.Cluster0Start + 1), nullptr);
    FolderNode folder;
    folder.Cluster0Start = other.Cluster0Start;
    EXPECT_EQ(ctx.ReaderFor(folder).reader, second);
    EXPECT_EQ(ctx.ReaderFor(folder).cluster0Start, other.Cluster0Start);
    folder.Cluster0Start = 1;
    EXPECT_EQ(ctx.ReaderFor(folder).reader, nullptr);
    const auto roots = ctx.RootReaders();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1].reader, second);
    EXPECT_EQ(roots[1].cluster0Start, other.Cluster0Start);
    ctx.ClearFoundFileSystems();
    EXPECT_EQ(ctx.ReaderFor(other.Cluster0Start)->Kind(), FileSystemKind::Fat16)
        << "back to the context's own volume";
}

} // namespace
} // namespace vos
