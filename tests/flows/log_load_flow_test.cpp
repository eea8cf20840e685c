// Log loading as every front end runs it: what a failed load leaves the front end to do. Logs
// that load are covered end to end by the log command's tests.
#include <gtest/gtest.h>

#include "engine/flows/log_load_flow.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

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

} // namespace
} // namespace vos
