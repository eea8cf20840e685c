// Log loading as every front end runs it: what a failed load leaves the front end to do. Logs
// that load are covered end to end by the log command's tests.
#include <gtest/gtest.h>

#include "engine/core/byte_cursor.h"
#include "engine/flows/log_load_flow.h"
#include "engine/text/log_messages.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// The head of a recovery log as the writer stores it: selection kind, magic, identity (each a
// length-prefixed UTF-16 text) and the search mode; the switch question needs nothing more.
std::vector<std::uint8_t> LogHead(std::uint32_t mode) {
    ByteWriter out;
    auto text = [&out](std::u16string_view t) {
        out.U8(0xFF);
        out.U16(0xFFFE);
        out.U8(std::uint8_t(t.size()));
        for (char16_t c : t) out.U16(c);
    };
    text(u"part");
    text(u"VosterineWIN7SR2013");
    text(u"Disk0");
    out.U32(mode);
    return out.Take();
}

TEST(LogLoadFlow, AFileThatIsNoLogLeavesTheDrivePage) {
    test::TempDir dir;
    test::WriteFile(dir / "notes.VKD", {'h', 'e', 'l', 'l', 'o'});
    ScriptedPrompts prompts;
    DriveSources sources;
    sources.listRealDisks = false;
    LogLoadFlow flow(prompts, sources);
    struct Case {
        std::filesystem::path path;
        LogLoadResult want;
    } cases[] = {
        {dir / "missing.VKD", LogLoadResult::CannotOpen},
        {dir / "notes.VKD", LogLoadResult::Invalid},
    };
    for (const Case& c : cases) {
        const LogLoadOutcome o = flow.Load(c.path, SearchKind::Basic);
        EXPECT_EQ(o.result, c.want) << c.path;
        EXPECT_EQ(o.step, LogLoadStep::StayOnDrivePage) << c.path;
        EXPECT_FALSE(KeepLoadedResults(o.result, flow.Loaded()));
    }
}

TEST(LogLoadFlow, ALogOfTheOtherModeIsHandedToTheOtherWindowOnYes) {
    test::TempDir dir;
    test::WriteFile(dir / "basic.VKD", LogHead(1));
    test::WriteFile(dir / "deep.VKD", LogHead(2));
    DriveSources sources;
    sources.listRealDisks = false;
    struct Case {
        const char* log;
        SearchKind dialog;
        bool answer;
        const char* question;
        LogLoadStep step;
    } cases[] = {
        {"deep.VKD", SearchKind::Basic, true, MsgLogSwitchToDeep, LogLoadStep::SwitchDialog},
        {"deep.VKD", SearchKind::Basic, false, MsgLogSwitchToDeep, LogLoadStep::StayOnDrivePage},
        {"basic.VKD", SearchKind::Deep, true, MsgLogSwitchToBasic, LogLoadStep::SwitchDialog},
        {"basic.VKD", SearchKind::Deep, false, MsgLogSwitchToBasic, LogLoadStep::StayOnDrivePage},
    };
    for (const Case& c : cases) {
        ScriptedPrompts prompts;
        prompts.fallback = c.answer;
        LogLoadFlow flow(prompts, sources, c.dialog);
        const LogLoadOutcome o = flow.Load(dir / c.log, c.dialog);
        EXPECT_EQ(o.step, c.step) << c.log << " answered " << c.answer;
        EXPECT_EQ(o.result, c.answer ? LogLoadResult::OtherMode : LogLoadResult::Declined);
        ASSERT_EQ(prompts.shown.size(), 1u) << c.log;
        EXPECT_EQ(prompts.shown[0], c.question);
    }
    EXPECT_EQ(LogSwitchTarget(SearchKind::Basic), SearchKind::Deep);
    EXPECT_EQ(LogSwitchTarget(SearchKind::Deep), SearchKind::Basic);
}

} // namespace
} // namespace vos
