#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/core/file_io.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::vector<std::uint8_t> Outside = {'k', 'e', 'e', 'p'};

// What may already stand where a finished file is to be named, as PutThingsInTheWay leaves it.
struct InTheWay {
    const char* name;
    EntryKind before;
};
constexpr InTheWay ThingsInTheWay[] = {{"existing.txt", EntryKind::File},
                                       {"link.txt", EntryKind::Other},
                                       {"dangling.txt", EntryKind::Other},
                                       {"folder", EntryKind::Folder}};

void PutThingsInTheWay(const TempDir& dir) {
    test::WriteFile(dir / "outside.txt", Outside);
    test::WriteFile(dir / "existing.txt", Outside);
    fs::create_symlink(dir / "outside.txt", dir / "link.txt");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.txt");
    fs::create_directory(dir / "folder");
}

// Nothing was written through a link, and a dangling link's target was never made.
void ExpectThingsInTheWayUntouched(const TempDir& dir) {
    EXPECT_EQ(test::ReadFile(dir / "outside.txt"), Outside);
    EXPECT_EQ(test::ReadFile(dir / "existing.txt"), Outside);
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
}

// Every way an entry can already stand where a new output file goes: none of them is followed,
// truncated or written through.
TEST(FileIo, NewFilesAreNeverCreatedOverAnythingAlreadyThere) {
    TempDir dir;
    test::WriteFile(dir / "outside.txt", Outside);
    test::WriteFile(dir / "existing.txt", Outside);
    fs::create_symlink(dir / "outside.txt", dir / "link.txt");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.txt");
    fs::create_hard_link(dir / "outside.txt", dir / "hardlink.txt");
    fs::create_directory(dir / "folder");
    for (const char* name :
         {"existing.txt", "link.txt", "dangling.txt", "hardlink.txt", "folder"}) {
        OutputFile out(dir / name);
        EXPECT_FALSE(out.Ok()) << name;
        EXPECT_EQ(out.Error(), EEXIST) << name;
        EXPECT_FALSE(out.Write("x", 1)) << name;
    }
    EXPECT_EQ(test::ReadFile(dir / "outside.txt"), Outside);
    EXPECT_EQ(test::ReadFile(dir / "existing.txt"), Outside);
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt")) << "a dangling link's target is never made";

    OutputFile fresh(dir / "fresh.bin");
    ASSERT_TRUE(fresh.Ok());
    EXPECT_TRUE(fresh.Write("abcdef", 6));
    EXPECT_TRUE(fresh.Truncate(2));
    EXPECT_TRUE(fresh.Write("Z", 1));
    EXPECT_TRUE(fresh.Close());
    EXPECT_EQ(test::ReadFile(dir / "fresh.bin"), (std::vector<std::uint8_t>{'a', 'b', 'Z'}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "fresh.bin").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST(FileIo, WriteAllWritesEverythingOrSaysWhy) {
    // A pipe takes large writes in parts: everything arrives in order.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::uint8_t> big(200000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        std::uint8_t buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
    });
    EXPECT_EQ(WriteAll(fds[1], big.data(), big.size()), 0);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(got, big);
    // A full disk says so.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        EXPECT_EQ(WriteAll(full, big.data(), 10), ENOSPC);
        ::close(full);
    }
    EXPECT_EQ(WriteAll(-1, big.data(), 10), EBADF);
}

TEST(FileIo, AtomicWritesReplaceWholeAndNeverWriteThroughALink) {
    TempDir dir;
    const std::vector<std::uint8_t> first = {1, 2, 3}, second = {9};
    EXPECT_EQ(WriteFileAtomically(dir / "settings", first), 0);
    EXPECT_EQ(WriteFileAtomically(dir / "settings", second), 0);
    EXPECT_EQ(test::ReadFile(dir / "settings"), second);
    // A link planted under the name is replaced by the file; what it pointed at stays.
    test::WriteFile(dir / "outside.txt", Outside);
    fs::create_symlink(dir / "outside.txt", dir / "log");
    EXPECT_EQ(WriteFileAtomically(dir / "log", first), 0);
    EXPECT_FALSE(fs::is_symlink(dir / "log"));
    EXPECT_EQ(test::ReadFile(dir / "log"), first);
    EXPECT_EQ(test::ReadFile(dir / "outside.txt"), Outside);
    // Failures leave no temporary file and the old content in place.
    fs::create_directory(dir / "folder");
    EXPECT_NE(WriteFileAtomically(dir / "folder", first), 0);
    EXPECT_EQ(WriteFileAtomically(dir / "missing" / "x", first), ENOENT);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 4);
}

// A finished file is moved to its name only when nothing stands there: whatever does (a file, a
// folder, a link, a dangling link) is left as it was, and so is the file being moved.
TEST(FileIo, RenameNoReplaceNeverReplacesAnything) {
    TempDir dir;
    PutThingsInTheWay(dir);
    const std::vector<std::uint8_t> copy = {'n', 'e', 'w'};
    test::WriteFile(dir / "partial", copy);
    for (const InTheWay& c : ThingsInTheWay) {
        EXPECT_EQ(EntryAt(dir / c.name), c.before) << c.name;
        EXPECT_EQ(RenameNoReplace(dir / "partial", dir / c.name), EEXIST) << c.name;
        EXPECT_EQ(EntryAt(dir / c.name), c.before) << c.name;
        EXPECT_EQ(test::ReadFile(dir / "partial"), copy) << c.name;
    }
    ExpectThingsInTheWayUntouched(dir);

    EXPECT_EQ(EntryAt(dir / "free.txt"), EntryKind::None);
    EXPECT_EQ(RenameNoReplace(dir / "partial", dir / "free.txt"), 0);
    EXPECT_EQ(test::ReadFile(dir / "free.txt"), copy);
    EXPECT_EQ(EntryAt(dir / "partial"), EntryKind::None);
    EXPECT_EQ(RenameNoReplace(dir / "partial", dir / "again.txt"), ENOENT);
}

// An unnamed file shows under no name until it is linked, takes a name only where nothing stands
// (a file, a folder, a link or a dangling link is left as it was), and leaves nothing when it is
// closed unlinked: a copy cut off half-way is never seen.
TEST(FileIo, UnnamedFilesAreLinkedOnlyToFreeNames) {
    TempDir dir;
    int error = 0;
    const int probe = CreateUnnamedFile(dir.Path(), error);
    if (probe < 0) {
        EXPECT_TRUE(UnnamedFilesUnsupported(error)) << std::strerror(error);
        GTEST_SKIP() << "the temporary folder holds no unnamed files";
    }
    PutThingsInTheWay(dir);
    OutputFile out(probe, 0);
    ASSERT_TRUE(out.Write("new", 3));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 5) << "no name yet";
    for (const InTheWay& c : ThingsInTheWay) {
        EXPECT_EQ(LinkNoReplace(out.Fd(), dir / c.name), EEXIST) << c.name;
        EXPECT_EQ(EntryAt(dir / c.name), c.before) << c.name;
    }
    ExpectThingsInTheWayUntouched(dir);
    EXPECT_EQ(LinkNoReplace(out.Fd(), dir / "free.txt"), 0);
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(test::ReadFile(dir / "free.txt"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "free.txt").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

    // Closed before it was named: nothing is left.
    OutputFile dropped(CreateUnnamedFile(dir.Path(), error), 0);
    ASSERT_TRUE(dropped.Write("cut", 3));
    EXPECT_TRUE(dropped.Close());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 6);
    // A folder that is not there, or no folder, holds none.
    EXPECT_EQ(CreateUnnamedFile(dir / "missing", error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(UnnamedFilesUnsupported(ENOENT));
    const int fd = CreateUnnamedFile(dir / "existing.txt", error);
    OutputFile failed(fd, error);
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Error(), ENOTDIR);
}

// The kernel copies what a plain file holds at an offset; where it cannot copy (past the end of
// the file, from something that is no file) the copy comes back short for the caller to finish,
// and the output file keeps no error. (A full destination: ExtractFatFile.OutOfSpace...)
TEST(FileIo, CopyFromCopiesWhatTheKernelCanAndSaysHowMuch) {
    TempDir dir;
    std::vector<std::uint8_t> source(10000);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 13);
    test::WriteFile(dir / "image", source);
    const int in = ::open((dir / "image").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    struct Case {
        const char* what;
        int fd;
        std::uint64_t offset, size, copied;
    };
    const Case cases[] = {
        {"inside", in, 512, 4000, 4000},        {"up to the end", in, 9000, 1000, 1000},
        {"past the end", in, 9500, 1000, 500},  {"from beyond the end", in, 20000, 512, 0},
        {"from a pipe", pipeFds[0], 0, 512, 0}, {"from nothing", -1, 0, 512, 0},
    };
    for (const Case& c : cases) {
        OutputFile out(dir / c.what);
        ASSERT_TRUE(out.Write("ab", 2));
        EXPECT_EQ(out.CopyFrom(c.fd, c.offset, c.size), c.copied) << c.what;
        EXPECT_EQ(out.Error(), 0) << c.what;
        EXPECT_TRUE(out.Close());
        std::vector<std::uint8_t> expected = {'a', 'b'};
        if (c.copied)
            expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(c.offset),
                            source.begin() + static_cast<std::ptrdiff_t>(c.offset + c.copied));
        EXPECT_EQ(test::ReadFile(dir / c.what), expected) << c.what;
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::close(in);
}

} // namespace
} // namespace vos
