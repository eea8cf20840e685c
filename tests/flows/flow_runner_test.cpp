// The flows' worker runner: the inline queue keeps a fixed order, a worker's exception becomes a
// message and never leaves it, and a slot counts as running exactly while its worker does.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/flows/flow_runner.h"

namespace vos {
namespace {

TEST(FlowRunner, InlineWorkersLaunchedFromAWorkerRunAfterIt) {
    std::vector<std::string> order;
    std::vector<std::string> errors;
    FlowRunner runner(WorkerMode::Inline, 2,
                      [&](std::string_view text) { errors.emplace_back(text); });
    runner.Launch(0, [&] {
        order.push_back("scan begins");
        EXPECT_TRUE(runner.Running(0));
        runner.Launch(1, [&] { order.push_back("stop"); }); // Stop pressed from the scan
        EXPECT_TRUE(runner.Running(1)) << "queued counts as running";
        order.push_back("scan ends");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"scan begins", "scan ends", "stop"}));
    EXPECT_FALSE(runner.AnyRunning());
    EXPECT_TRUE(errors.empty());
}

TEST(FlowRunner, ThreadedAndInlineExceptionsAreReportedAndTheSlotIsFreeAgain) {
    for (WorkerMode mode : {WorkerMode::Inline, WorkerMode::Threaded}) {
        std::vector<std::string> errors;
        FlowRunner runner(mode, 1, [&](std::string_view text) { errors.emplace_back(text); });
        runner.Launch(0, [] { throw std::runtime_error("disk gone"); });
        runner.Join(0);
        EXPECT_FALSE(runner.Running(0));
        runner.Launch(0, [] { throw 42; }); // not a std::exception: ended quietly
        runner.Join(0);
        EXPECT_EQ(errors, (std::vector<std::string>{"disk gone"}));
    }
}

TEST(FlowRunner, ThreadedSlotRunsUntilItsWorkerEnds) {
    FlowRunner runner(WorkerMode::Threaded, 2, {});
    std::promise<void> started, release;
    auto released = release.get_future().share();
    runner.Launch(1, [&] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    EXPECT_TRUE(runner.Running(1));
    EXPECT_FALSE(runner.Running(0));
    release.set_value();
    runner.JoinInOrder({1, 0});
    EXPECT_FALSE(runner.AnyRunning());
}

} // namespace
} // namespace vos
