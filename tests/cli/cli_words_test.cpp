// The command line's refusals word what is wrong and what to do, byte for byte: scripts and users
// search for these lines, so a change to them is a change of the interface.
#include <gtest/gtest.h>

#include <string>

#include "basic/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// Replaces every occurrence of `from` in `text` and returns the result; for example,
// Replace("DIR/DIR", "DIR", "/t") gives "/t//t". Callers pass a non-empty `from`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The next search starts just past the inserted text, so a replacement that itself contains
    // `from` is never expanded again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Each case runs the command line with placeholder paths filled in, then checks both the exit code
// and that one exact line appears in stderr.
TEST(CliWords, RefusalsSayWhatIsWrongAndWhatToDo) {
    test::TempDir dir;
    const std::string image = test::UnpackBasicFixture(dir, "fat16").string();
    const std::string empty = (dir / "empty.img").string();
    // A zero-byte file, which is what triggers the "smaller than one sector" refusal.
    test::WriteFile(empty, {});
    const std::string dest = (dir / "out").string();
    // IMG, EMPTY, DIR and DEST stand for the paths above.
    struct Case {
        const char* args;
        int exitCode;
        const char* line; // one whole line of stderr
    };
    const Case cases[] = {
        {"frobnicate", 2, "vosterine: unknown command 'frobnicate' (see vosterine --help)"},
        {"basic 'DIR/none.img'", 2,
         "vosterine: DIR/none.img: no such device or image file \u2014 check the path"},
        {"basic 'DIR'", 2,
         "vosterine: DIR: is a folder \u2014 give a device (/dev/sdb) or a disk image file"},
        {"basic 'EMPTY'", 2,
         "vosterine: EMPTY: is empty or smaller than one sector \u2014 nothing to read"},
        {"basic 'IMG' --start 10", 2, "vosterine: a range needs --start, --end and --fs together"},
        {"basic 'IMG' --start 10 --end 5 --fs FAT16", 2, "vosterine: --end must be above --start"},
        {"basic 'IMG' --partition 9", 2,
         "vosterine: IMG: there is no partition 9 (the disk lists 1)"},
        {"photo 'IMG' --dest 'DEST' --start 0", 2,
         "vosterine: a range needs --start and --end together"},
        {"photo 'IMG' --dest 'DEST' --start 0 --end 99999999", 2,
         "vosterine: --end 99999999 is past the end of IMG (SECTORS sectors)"},
        {"photo 'IMG' --dest 'DEST' --types XYZ", 2,
         "vosterine: --types: XYZ is not a type Photo Search knows"},
        {"photo 'IMG' --dest 'IMG/sub'", 2,
         "vosterine: IMG/sub: cannot create the destination folder \u2014 choose a folder you can "
         "write to"},
        {"log 'DIR/none.VKD'", 2,
         "vosterine: DIR/none.VKD: cannot be read \u2014 check the path of the log"},
    };
    // Sector count of the unpacked image in 512-byte sectors, using integer division; a
    // 1,048,576-byte image gives "2048". It fills SECTORS in the expected past-the-end message.
    const std::string sectors = std::to_string(std::filesystem::file_size(image) / 512);
    for (const Case& c : cases) {
        // Applied to both the arguments and the expected line, so both name the same paths. Each
        // pass works on the text already filled, so later placeholders are also replaced inside
        // paths inserted by earlier ones.
        auto fill = [&](std::string text) {
            text = Replace(text, "EMPTY", empty);
            text = Replace(text, "DEST", dest);
            text = Replace(text, "IMG", image);
            text = Replace(text, "DIR", dir.Path().string());
            return Replace(text, "SECTORS", sectors);
        };
        const std::string args = fill(c.args);
        // Labels any failure in this iteration with the filled arguments, so it is clear which
        // case failed.
        SCOPED_TRACE(args);
        std::string err;
        // The order of the redirections matters: 2>&1 first points stderr at the captured output,
        // then >/dev/null discards stdout. Only stderr reaches `err`.
        EXPECT_EQ(test::RunCommand(std::string(VOS_CLI_PATH " ") + args + " 2>&1 >/dev/null", &err),
                  c.exitCode);
        // Prepending "\n" to `err` and wrapping the expected text in newlines makes only a whole
        // line match, including the first line. A longer line that merely contains the text does
        // not count, and the line must end with a newline.
        EXPECT_NE(("\n" + err).find("\n" + fill(c.line) + "\n"), std::string::npos) << err;
    }
}

} // namespace
} // namespace vos
