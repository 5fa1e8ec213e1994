// The progress dialog's wait for the Java side, on a simulated clock: when it
// polls, how the bar moves, what ends the wait, and that the four-minute time
// limit strikes at the 2400th poll and not a poll earlier.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "FakeClock.h"
#include "JavaWindowWatch.h"
#include "TestLog.h"

namespace {

using watch::Outcome;

// Beyond any case: a watcher still polling then would never have stopped.
constexpr uint64_t kRunaway = 24ull * 3600 * 1000;

// A process whose windows and marker change at given simulated times.
class ScriptedProcess final : public watch::Signals {
public:
    ScriptedProcess(FakeClock& clock, std::optional<uint64_t> windowAt, std::vector<std::pair<uint64_t, uint32_t>> marker,
                    bool timeLimited)
        : clock_(clock), windowAt_(windowAt), marker_(std::move(marker)), timeLimited_(timeLimited) {}

    int visibleWindows() override {
        ++polls;
        if (clock_.now() >= kRunaway) return 2;
        return windowAt_ && clock_.now() >= *windowAt_ ? 2 : 1;
    }
    uint32_t marker() override {
        uint32_t value = 0;
        for (const auto& [from, v] : marker_)
            if (clock_.now() >= from) value = v;
        return value;
    }
    bool timeLimited() override { return timeLimited_; }
    void setBar(int position) override { bar.emplace_back(clock_.now(), position); }
    void timeOut() override { timeOuts.push_back(clock_.now()); }

    int polls = 0;
    std::vector<std::pair<uint64_t, int>> bar;  // (time, position)
    std::vector<uint64_t> timeOuts;

private:
    FakeClock& clock_;
    std::optional<uint64_t> windowAt_;
    std::vector<std::pair<uint64_t, uint32_t>> marker_;
    bool timeLimited_;
};

struct WatchRun {
    Outcome outcome;
    uint64_t endedAt;  // simulated milliseconds
    int polls;
    std::vector<std::pair<uint64_t, int>> bar;
    std::vector<uint64_t> timeOuts;
    std::vector<uint32_t> sleeps;
    std::vector<std::wstring> log;
};

WatchRun watchProcess(std::optional<uint64_t> windowAt, std::vector<std::pair<uint64_t, uint32_t>> marker,
                 bool timeLimited = true, int progressStart = 100) {
    clearCapturedLog();
    FakeClock clock;
    ScriptedProcess process(clock, windowAt, std::move(marker), timeLimited);
    const Outcome outcome = watch::watchForJavaWindow(process, clock, progressStart, 400);
    return {outcome, clock.now(), process.polls, process.bar, process.timeOuts, clock.sleeps(), capturedLog()};
}

// The last poll before the time limit is checked runs after 2399 pauses.
constexpr uint64_t kTimeLimitAt = (watch::kTimeoutPolls - 1) * uint64_t{watch::kPollMs};

TEST(JavaWindowWatch, WhatEndsTheWait) {
    struct Case {
        const char* what;
        std::optional<uint64_t> windowAt;
        std::vector<std::pair<uint64_t, uint32_t>> marker;
        bool timeLimited;
        Outcome outcome;
        uint64_t endedAt;
    };
    const Case cases[] = {
        {"a window already up: no poll waits", 0, {{0, 1}}, true, Outcome::WindowShown, 0},
        {"a window is noticed at the next poll", 1234, {{0, 1}}, true, Outcome::WindowShown, 1300},
        {"the marker's 2 is noticed at the next poll", std::nullopt, {{0, 1}, {1201, 2}}, true, Outcome::JavaUp, 1300},
        {"2 before any window", 5000, {{0, 2}}, true, Outcome::JavaUp, 0},
        {"a window at the last poll before the limit", kTimeLimitAt, {{0, 1}}, true, Outcome::WindowShown,
         kTimeLimitAt},
        {"2 at the last poll before the limit", std::nullopt, {{0, 1}, {kTimeLimitAt, 2}}, true, Outcome::JavaUp,
         kTimeLimitAt},
        {"one millisecond later is too late", kTimeLimitAt + 1, {{0, 1}}, true, Outcome::TimedOut, kTimeLimitAt},
        {"nothing ever: the limit", std::nullopt, {{0, 1}}, true, Outcome::TimedOut, kTimeLimitAt},
        // The limit holds only for a start the launcher has marked and the
        // Java side has not touched, and only when configured.
        {"no limit configured", 3'600'000, {{0, 1}}, false, Outcome::WindowShown, 3'600'000},
        {"marker deleted meanwhile: waits without limit", 3'600'000, {{0, 1}, {60'000, 0}}, true,
         Outcome::WindowShown, 3'600'000},
        {"marker deleted, set again after the limit's poll", 3'600'000, {{0, 1}, {60'000, 0}, {kTimeLimitAt + 1, 1}},
         true, Outcome::WindowShown, 3'600'000},
        {"marker never set", 3'600'000, {}, true, Outcome::WindowShown, 3'600'000},
        {"marker of another value", 3'600'000, {{0, 7}}, true, Outcome::WindowShown, 3'600'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WatchRun run = watchProcess(c.windowAt, c.marker, c.timeLimited);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.endedAt, c.endedAt);
        // One poll per 100 ms pause, plus the one that ended the wait.
        EXPECT_EQ(run.polls, static_cast<int>(c.endedAt / watch::kPollMs) + 1);
        EXPECT_EQ(run.sleeps, std::vector<uint32_t>(c.endedAt / watch::kPollMs, watch::kPollMs));
        if (c.outcome == Outcome::TimedOut) {
            EXPECT_EQ(run.polls, watch::kTimeoutPolls);
            EXPECT_EQ(run.timeOuts, std::vector<uint64_t>{kTimeLimitAt});
            EXPECT_EQ(run.log, std::vector<std::wstring>{L"timeout"});
        } else {
            EXPECT_TRUE(run.timeOuts.empty());
            EXPECT_TRUE(run.log.empty());
        }
    }
}

TEST(JavaWindowWatch, BarMovesEveryFivePollsByAQuarterOfWhatIsLeftUpTo390) {
    struct Case {
        int progressStart;
        std::vector<int> positions;  // at polls 5, 10, 15, ...
    };
    const Case cases[] = {
        {100, {175, 250, 325, 390, 390, 390}},  // no runtime of the installer's own
        {200, {250, 300, 350, 390, 390, 390}},  // an included runtime
        {300, {325, 350, 375, 390, 390, 390}},  // a packed included runtime
        {390, {390, 390, 390}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progressStart);
        // The window appears just after the poll that set the last position.
        const uint64_t windowAt = (c.positions.size() * watch::kPollsPerStep - 1) * watch::kPollMs + 1;
        const WatchRun run = watchProcess(windowAt, {{0, 1}}, true, c.progressStart);
        ASSERT_EQ(run.bar.size(), c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i) {
            // Poll n runs after n - 1 pauses.
            EXPECT_EQ(run.bar[i].first, ((i + 1) * watch::kPollsPerStep - 1) * watch::kPollMs) << i;
            EXPECT_EQ(run.bar[i].second, c.positions[i]) << i;
        }
    }
}

TEST(JavaWindowWatch, UntilTheLimitTheBarStaysAt390) {
    const WatchRun run = watchProcess(std::nullopt, {{0, 1}});
    ASSERT_EQ(run.outcome, Outcome::TimedOut);
    ASSERT_EQ(run.bar.size(), static_cast<size_t>(watch::kTimeoutPolls / watch::kPollsPerStep));
    EXPECT_EQ(run.bar[3].second, 390);
    EXPECT_EQ(run.bar.back(), std::make_pair(kTimeLimitAt, 390));
}

}  // namespace
