// The runtime download's sequence on a scripted server, file and clock: the
// calls of one attempt in their order, the length questions with their pauses
// and reopenings, the transfer with its progress pacing, and the attempts with
// the pause between them, all in simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "JreDownloadFlow.h"
#include "TestLog.h"

namespace {

using download::Progress;

// Error code that contentLength stores for lastError when the scripted answer has no length; the
// expected log lines built by missingLength carry the same 12150.
constexpr uint32_t kNoLength = 12150;  // the system's "header not found"

// What the server does with one request.
struct Answer {
    bool opens = true;                     // the location opens
    std::optional<uint32_t> status = 200;  // none: an answer without status (FTP)
    std::optional<uint32_t> length;        // none: the length query fails
    std::string body;                      // what reads deliver, then reads get 0 bytes
    bool readFails = false;                // after the body, a read fails instead
};

// An answer whose declared length equals its body size, so reading it to the end completes the
// download.
Answer whole(const std::string& body) { return {true, 200, static_cast<uint32_t>(body.size()), body, false}; }
// An answer that opens with status 200 but whose length query fails, which makes downloadOnce
// close the request and ask again on a new one.
Answer withoutLength(const std::string& body = "abc") { return {true, 200, std::nullopt, body, false}; }

// Deterministic filler in which byte i is 'a' + (i*7)%26 (for example, i = 4 gives 28 % 26 = 2, so
// 'c'), so a file assembled with a dropped or reordered chunk differs from the source.
std::string bytes(size_t count) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

// Records the calls of the code under test, the log lines and the pauses in
// one sequence, so that their order can be checked.
class Recorder {
public:
    // Clears the captured log so lines from earlier tests are not replayed, and turns every
    // FakeClock sleep into a "sleep <ms>" event so pauses appear in order among the calls.
    explicit Recorder(FakeClock& clock) {
        clearCapturedLog();
        clock.onSleep = [this](uint32_t ms) { add("sleep " + std::to_string(ms)); };
    }
    // Log lines written before this call are flushed first, so they land ahead of the event in the
    // sequence.
    void add(const std::string& event) {
        flushLog();
        events_.push_back(event);
    }
    // Flushes again so that log lines written after the last recorded call are included too.
    const std::vector<std::string>& events() {
        flushLog();
        return events_;
    }

private:
    // logged_ counts the captured lines already copied, so each one is appended exactly once; wide
    // characters are narrowed by a plain cast. For "file size: " lines, everything from ", handle
    // " onward is cut, so "file size: 40000, handle ..." becomes "file size: 40000" and can be
    // compared across runs.
    void flushLog() {
        for (; logged_ < capturedLog().size(); ++logged_) {
            std::string line;
            for (wchar_t c : capturedLog()[logged_]) line += static_cast<char>(c);
            // The request handle's address is the system's business.
            const size_t handle = line.find(", handle ");
            if (line.rfind("file size: ", 0) == 0 && handle != std::string::npos) line.resize(handle);
            events_.push_back("LOG " + line);
        }
    }
    std::vector<std::string> events_;
    size_t logged_ = 0;
};

// Plays one Answer per request and records each call as an event; every failing call sets error_,
// so lastError yields the code that the expected log line contains.
class ScriptedTransfer final : public download::Transfer {
public:
    ScriptedTransfer(Recorder& recorder, FakeClock& clock, std::vector<Answer> answers)
        : recorder_(recorder), clock_(clock), answers_(answers.begin(), answers.end()) {}

    // Returned by attemptConnect; the test cases show that a nonzero value is only logged and the
    // attempt goes on.
    uint32_t connectResult = 0;
    bool sessionOpens = true;
    // When false, createFile fails with error 5 and leaves fileExists unchanged.
    bool fileOpens = true;
    int writesBeforeFailure = -1;  // -1: every write succeeds
    uint32_t readMs = 0;           // how long each read takes
    std::string file;              // the destination's content
    bool fileExists = false;
    // Counts every openRequest call, including those that fail to open.
    int requests = 0;

    uint32_t attemptConnect() override {
        recorder_.add("connect");
        return connectResult;
    }
    bool openSession() override {
        recorder_.add(sessionOpens ? "session" : "session fails");
        if (!sessionOpens) error_ = 12007;
        return sessionOpens;
    }
    void closeSession() override { recorder_.add("close session"); }
    bool openRequest() override {
        ++requests;
        // Each request takes the next scripted answer, but the last one is never popped and
        // repeats: with {A, B}, the first request gets A and every later request gets B.
        current_ = answers_.size() > 1 ? answers_.front() : answers_.back();
        if (answers_.size() > 1) answers_.pop_front();
        // A new request delivers its body from the start again.
        sent_ = 0;
        recorder_.add(current_.opens ? "open" : "open fails");
        if (!current_.opens) error_ = 12029;
        return current_.opens;
    }
    void closeRequest() override { recorder_.add("close request"); }
    // Only a non-null address is needed; Recorder strips it from the "file size" line.
    const void* requestHandle() override { return this; }
    std::optional<uint32_t> status() override {
        recorder_.add("status");
        return current_.status;
    }
    std::optional<uint32_t> contentLength() override {
        recorder_.add("length");
        // Only a missing length changes error_; a present length leaves the previous code in
        // place.
        if (!current_.length) error_ = kNoLength;
        return current_.length;
    }
    // Each read advances the clock by readMs, so progress pacing sees time pass. got is
    // min(wanted, remaining): a 20000-byte body read 16384 at a time gives 16384, then 3616, then
    // 0. A 0-byte read succeeds unless readFails is set. Success resets error_ to 0, which is why
    // a cut connection logs error code 0.
    bool read(uint8_t* buffer, uint32_t wanted, uint32_t& got) override {
        recorder_.add("read " + std::to_string(wanted));
        clock_.advance(readMs);
        got = static_cast<uint32_t>(std::min<size_t>(wanted, current_.body.size() - sent_));
        if (got == 0 && current_.readFails) {
            error_ = 12030;
            return false;
        }
        std::copy_n(current_.body.data() + sent_, got, buffer);
        sent_ += got;
        error_ = 0;
        return true;
    }
    // Success empties any earlier content and marks the file as existing.
    bool createFile() override {
        recorder_.add(fileOpens ? "create" : "create fails");
        if (!fileOpens) {
            error_ = 5;
            return false;
        }
        file.clear();
        fileExists = true;
        return true;
    }
    // writesBeforeFailure counts down with each successful write, and the write made when it
    // reaches 0 fails with 112. For example, 1 lets the first write through and fails the second;
    // -1 never reaches 0.
    bool writeFile(const uint8_t* data, uint32_t size) override {
        recorder_.add("write " + std::to_string(size));
        if (writesBeforeFailure == 0) {
            error_ = 112;
            return false;
        }
        if (writesBeforeFailure > 0) --writesBeforeFailure;
        file.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    void closeFile() override { recorder_.add("close file"); }
    // Empties the content and marks the file gone, so tests can check that a partial file was
    // removed.
    void deleteFile() override {
        recorder_.add("delete");
        file.clear();
        fileExists = false;
    }
    uint32_t lastError() override { return error_; }

private:
    Recorder& recorder_;
    FakeClock& clock_;
    std::deque<Answer> answers_;
    Answer current_;
    size_t sent_ = 0;
    uint32_t error_ = 0;
};

// Keeps each progress shown together with the simulated time it was shown, so the pacing test can
// check both.
class RecordingView final : public download::View {
public:
    explicit RecordingView(Recorder& recorder, FakeClock& clock) : recorder_(recorder), clock_(clock) {}
    void showConnecting() override { recorder_.add("show connecting"); }
    void showProgress(const Progress& progress) override {
        recorder_.add("show progress");
        shown.push_back({clock_.now(), progress});
    }
    struct Shown {
        uint64_t at;
        Progress progress;
    };
    std::vector<Shown> shown;

private:
    Recorder& recorder_;
    FakeClock& clock_;
};

using Events = std::vector<std::string>;

// Joins the event lists in the order given.
Events concat(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The calls each attempt begins with when the session, request, status and first length question
// all succeed.
const Events kOpened = {"connect", "session", "open", "status", "length"};
// Closing order: the request before the session.
const Events kClosed = {"close request", "close session"};

TEST(DownloadOnce, CallsOfOneAttemptInTheirOrder) {
    const std::string body = bytes(40000);
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        uint32_t connectResult;
        bool sessionOpens, fileOpens;
        int writesBeforeFailure;
        bool succeeds;
        Events events;
        bool fileLeft;
    };
    // In the whole-answer case, 40000 = 16384 + 16384 + 7232, and no further read follows once the
    // declared length is reached. In the cut case, the 0-byte read after 20000 of 40000 bytes
    // fails the attempt, and the file is closed and deleted.
    const Case cases[] = {
        {"whole answer in chunks of 16384", {whole(body)}, 0, true, true, -1, true,
         concat({kOpened, {"LOG file size: 40000", "create", "read 16384", "write 16384", "read 16384", "write 16384",
                           "read 7232", "write 7232", "close file"},
                 kClosed, {"LOG download successful"}}),
         true},
        {"length 0: an empty file", {whole("")}, 0, true, true, -1, true,
         concat({kOpened, {"LOG file size: 0", "create", "close file"}, kClosed, {"LOG download successful"}}), true},
        {"the connection ends before the length", {{true, 200, 40000, bytes(20000), false}}, 0, true, true, -1, false,
         concat({kOpened, {"LOG file size: 40000", "create", "read 16384", "write 16384", "read 16384", "write 3616",
                           "read 16384", "close file", "delete"},
                 kClosed, {"LOG ERROR: InternetReadFile failed with error code 0"}}),
         false},
        {"a read fails", {{true, 200, 40000, bytes(16384), true}}, 0, true, true, -1, false,
         concat({kOpened, {"LOG file size: 40000", "create", "read 16384", "write 16384", "read 16384", "close file",
                           "delete"},
                 kClosed, {"LOG ERROR: InternetReadFile failed with error code 12030"}}),
         false},
        {"a write fails", {whole(body)}, 0, true, true, 1, false,
         concat({kOpened, {"LOG file size: 40000", "create", "read 16384", "write 16384", "read 16384", "write 16384",
                           "close file", "delete"},
                 kClosed, {"LOG ERROR: writing the destination file jre.tar.gz failed with error code 112"}}),
         false},
        {"the file cannot be created", {whole(body)}, 0, true, false, -1, false,
         concat({kOpened, {"LOG file size: 40000", "create fails",
                           "LOG ERROR: opening the destination file jre.tar.gz failed with error code 5"},
                 kClosed}),
         false},
        {"no session", {whole(body)}, 0, false, true, -1, false,
         {"connect", "session fails", "LOG ERROR: InternetOpen failed with error code 12007"}, false},
        {"the location does not open", {{false, 200, 3, "abc", false}}, 0, true, true, -1, false,
         {"connect", "session", "open fails", "LOG ERROR: InternetOpenUrl failed with error code 12029",
          "close session"},
         false},
        {"an error page", {{true, 404, 3, "abc", false}}, 0, true, true, -1, false,
         {"connect", "session", "open", "status", "LOG ERROR: the server answered with status 404", "close request",
          "close session"},
         false},
        {"no status (not HTTP) passes", {{true, std::nullopt, 3, "abc", false}}, 0, true, true, -1, true,
         concat({kOpened, {"LOG file size: 3", "create", "read 3", "write 3", "close file"}, kClosed,
                 {"LOG download successful"}}),
         true},
        {"the system's connect refuses: only logged", {whole("abc")}, 12029, true, true, -1, true,
         concat({{"connect", "LOG ERROR: InternetAttemptConnect returned 12029", "session", "open", "status", "length",
                  "LOG file size: 3", "create", "read 3", "write 3", "close file"},
                 kClosed, {"LOG download successful"}}),
         true},
    };
    // Each case sets the transfer's knobs, runs one attempt without a view, and compares the full
    // event sequence, whether a file remains, and its content on success.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        Recorder recorder(clock);
        ScriptedTransfer transfer(recorder, clock, c.answers);
        transfer.connectResult = c.connectResult;
        transfer.sessionOpens = c.sessionOpens;
        transfer.fileOpens = c.fileOpens;
        transfer.writesBeforeFailure = c.writesBeforeFailure;
        EXPECT_EQ(download::downloadOnce(transfer, clock, nullptr, "jre.tar.gz"), c.succeeds);
        EXPECT_EQ(recorder.events(), c.events);
        EXPECT_EQ(transfer.fileExists, c.fileLeft);
        if (c.succeeds) {
            // Compared with the last answer, the one that repeats for every request after the
            // others are used up.
            EXPECT_EQ(transfer.file, c.answers.back().body);
        }
        // Nothing here waits.
        EXPECT_TRUE(clock.sleeps().empty());
    }
}

// Accepted are no status and 200 through 299; the borders 199 and 300 are rejected.
TEST(DownloadOnce, StatusOtherThan2xxIsNotTheArchive) {
    struct Case {
        std::optional<uint32_t> status;
        bool acceptable;
    };
    const Case cases[] = {
        {std::nullopt, true}, {200, true}, {201, true}, {204, true}, {206, true}, {299, true},
        {100, false}, {199, false}, {300, false}, {302, false}, {304, false}, {404, false}, {500, false}, {503, false},
    };
    // Streams -1 for the missing status, so the failure message shows which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(download::statusAcceptable(c.status), c.acceptable) << (c.status ? static_cast<int>(*c.status) : -1);
}

// The calls of one length question that fails (the try-th), up to the next one.
Events missingLength(int tries) {
    // After the try-th failed question comes a 300 ms pause, then the request is closed and a new
    // one is opened and its status checked before the next question.
    return {"LOG ERROR: HttpQueryInfo (try " + std::to_string(tries) + ") failed with error code 12150",
            "sleep 300", "close request", "open", "status"};
}

TEST(DownloadOnce, AnswerWithoutLengthIsAskedAgainOnANewRequest300msLater) {
    struct Case {
        const char* what;
        int misses;      // answers without length before one with it (21: none ever has one)
        bool succeeds;
        uint64_t time;   // simulated milliseconds the attempt took
    };
    // The time is 300 ms per failed question, capped at kLengthQueries questions; these times
    // assume 20. With 20 misses, the twentieth failure still reopens the request, reaching the
    // whole answer, but that answer is not asked.
    const Case cases[] = {
        {"the length at the second question", 1, true, 300},
        {"the length at the twentieth reopening", 19, true, 19 * 300},
        {"the last reopening answers with a length: too late", 20, false, 20 * 300},
        {"never a length", 21, false, 20 * 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        Recorder recorder(clock);
        // misses answers without a length, then one with a length, which repeats for any further
        // request.
        std::vector<Answer> answers(c.misses, withoutLength());
        answers.push_back(whole("abc"));
        ScriptedTransfer transfer(recorder, clock, answers);
        EXPECT_EQ(download::downloadOnce(transfer, clock, nullptr, "jre.tar.gz"), c.succeeds);
        EXPECT_EQ(clock.now(), c.time);
        // Failed questions asked; each one costs a pause and a reopening.
        const int questions = std::min(c.misses, download::kLengthQueries);
        EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>(questions, 300));
        // The first request and one new request per failed question.
        EXPECT_EQ(transfer.requests, questions + 1);
        Events expected = {"connect", "session", "open", "status"};
        for (int i = 1; i <= questions; ++i) {
            expected.push_back("length");
            const Events one = missingLength(i);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        if (c.succeeds) {
            expected = concat({expected, {"length", "LOG file size: 3", "create", "read 3", "write 3", "close file"},
                               kClosed, {"LOG download successful"}});
        } else {
            // The twentieth reopening is not asked: the attempt gives up.
            expected = concat({expected, {"LOG ERROR: Giving up"}, kClosed});
        }
        EXPECT_EQ(recorder.events(), expected);
        EXPECT_EQ(transfer.fileExists, c.succeeds);
    }
}

TEST(DownloadOnce, ReopeningForTheLengthCanFail) {
    struct Case {
        const char* what;
        Answer reopened;
        Events end;
    };
    const Case cases[] = {
        {"the location does not open again", {false, 200, 3, "abc", false},
         {"open fails", "LOG ERROR: InternetOpenUrl 2 failed with error code 12029", "close session"}},
        {"the new answer is an error page", {true, 503, 3, "abc", false},
         {"open", "status", "LOG ERROR: the server answered with status 503", "close request", "close session"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        Recorder recorder(clock);
        // The first two requests lack a length, so the second question fails too; the third
        // request, the reopening, gets c.reopened.
        ScriptedTransfer transfer(recorder, clock, {withoutLength(), withoutLength(), c.reopened});
        EXPECT_FALSE(download::downloadOnce(transfer, clock, nullptr, "jre.tar.gz"));
        // A failed reopening closes no request, only the session; the time of 600 ms is the two
        // pauses.
        Events expected = concat({kOpened, missingLength(1), {"length"}});
        expected.insert(expected.end(), {"LOG ERROR: HttpQueryInfo (try 2) failed with error code 12150", "sleep 300",
                                         "close request"});
        EXPECT_EQ(recorder.events(), concat({expected, c.end}));
        EXPECT_EQ(clock.now(), 600u);
        EXPECT_FALSE(transfer.fileExists);
    }
}

TEST(DownloadOnce, ProgressFirstChunkThenAtMostEvery500ms) {
    // Ten chunks, each read taking 200 ms: shown after the first, then only
    // when more than 500 ms have passed (at 800, not at 700), and so on.
    struct Case {
        uint64_t start;  // the tick count when the transfer starts
    };
    // Starting 250 ms before the 32-bit tick count wraps, the wrap falls between the second and
    // third reads.
    const Case cases[] = {{0}, {0xFFFFFFFFull - 250}};  // also across the wrap of the tick count
    const uint32_t chunk = download::kReadChunk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        FakeClock clock(c.start);
        Recorder recorder(clock);
        ScriptedTransfer transfer(recorder, clock, {whole(bytes(10 * chunk))});
        transfer.readMs = 200;
        RecordingView view(recorder, clock);
        ASSERT_TRUE(download::downloadOnce(transfer, clock, &view, "jre.tar.gz"));
        EXPECT_EQ(recorder.events().front(), "show connecting");
        struct Expected {
            uint64_t at;
            uint32_t chunks;
            int bar;
        };
        // Reads end at 200, 400, and so on up to 2000. After 200, the next display comes at 800
        // (600 ms later; 700 has no read), then 1400, then 2000. Each chunk is a tenth of the
        // body, so the bar moves 10 per chunk.
        const Expected expected[] = {{200, 1, 10}, {800, 4, 40}, {1400, 7, 70}, {2000, 10, 100}};
        ASSERT_EQ(view.shown.size(), std::size(expected));
        for (size_t i = 0; i < view.shown.size(); ++i) {
            const Progress& p = view.shown[i].progress;
            // Offsets from the start keep the expectations the same whether or not the tick count
            // wrapped.
            EXPECT_EQ(view.shown[i].at - c.start, expected[i].at) << i;
            EXPECT_DOUBLE_EQ(p.receivedMb, expected[i].chunks * chunk / 1048576.0) << i;
            EXPECT_DOUBLE_EQ(p.totalMb, 10.0 * chunk / 1048576.0) << i;
            EXPECT_DOUBLE_EQ(p.percent, expected[i].chunks * 10.0) << i;
            // Speed is bytes per millisecond since the start; the first display is chunk / 200.
            EXPECT_DOUBLE_EQ(p.speed, static_cast<double>(expected[i].chunks * chunk) / expected[i].at) << i;
            EXPECT_EQ(p.barPosition, expected[i].bar) << i;
        }
    }
}

TEST(DownloadWithRetries, ThreeAttemptsASecondApart) {
    struct Case {
        std::vector<bool> results;  // of the attempts that run
        bool succeeds;
    };
    const Case cases[] = {
        {{true}, true},
        {{false, true}, true},
        {{false, false, true}, true},
        // The pause and the line follow the third failure too.
        {{false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results.size());
        FakeClock clock;
        Recorder recorder(clock);
        size_t attempts = 0;
        // Each call records its start time and returns the next scripted result. Past the list it
        // returns false without counting, so attempts equals the list size only if
        // downloadWithRetries stops there.
        const bool done = download::downloadWithRetries(clock, [&] {
            recorder.add("attempt at " + std::to_string(clock.now()));
            return attempts < c.results.size() && c.results[attempts++];
        });
        EXPECT_EQ(done, c.succeeds);
        Events expected;
        for (size_t i = 0; i < c.results.size(); ++i) {
            // Each failure is followed by a 1000 ms sleep, so attempt i starts at i * 1000.
            expected.push_back("attempt at " + std::to_string(i * 1000));
            if (!c.results[i]) expected.insert(expected.end(), {"sleep 1000", "LOG ERROR: Retry JRE download"});
        }
        EXPECT_EQ(recorder.events(), expected);
        EXPECT_EQ(attempts, c.results.size());
    }
}

TEST(DownloadWithRetries, PartialFileOfACutConnectionIsGoneBeforeTheNextAttemptStartsAfresh) {
    const std::string body = bytes(50000);
    FakeClock clock;
    Recorder recorder(clock);
    // The first answer declares 50000 bytes but delivers 20000; the second is whole and serves the
    // retry.
    ScriptedTransfer transfer(recorder, clock, {{true, 200, 50000, body.substr(0, 20000), false}, whole(body)});
    bool leftBehind = true;
    int attempt = 0;
    const bool done = download::downloadWithRetries(clock, [&] {
        // Records, as the second attempt starts, whether the first attempt's partial file still
        // exists.
        if (++attempt == 2) leftBehind = transfer.fileExists;
        return download::downloadOnce(transfer, clock, nullptr, "jre.tar.gz");
    });
    EXPECT_TRUE(done);
    EXPECT_FALSE(leftBehind);
    EXPECT_EQ(transfer.file, body);
    EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>{1000});
    const Events& events = recorder.events();
    const auto retry = std::find(events.begin(), events.end(), "LOG ERROR: Retry JRE download");
    ASSERT_NE(retry, events.end());
    // One delete before the retry line and one create after it: the partial file is removed within
    // the failing attempt.
    EXPECT_EQ(std::count(events.begin(), retry, "delete"), 1);
    EXPECT_EQ(std::count(retry, events.end(), "create"), 1);
}

TEST(DownloadWithRetries, AttemptThatGaveUpOnTheLengthIsFollowedByAFreshOne) {
    // The first attempt sees no length on its request and 20 new ones; the
    // second attempt's request has one.
    const std::string body = bytes(20000);
    FakeClock clock;
    Recorder recorder(clock);
    // The first request and its 20 reopenings use up all 21 answers without a length; answer 22
    // has one and serves the second attempt's single request.
    std::vector<Answer> answers(21, withoutLength(body));
    answers.push_back(whole(body));
    ScriptedTransfer transfer(recorder, clock, answers);
    EXPECT_TRUE(download::downloadWithRetries(
        clock, [&] { return download::downloadOnce(transfer, clock, nullptr, "jre.tar.gz"); }));
    EXPECT_EQ(transfer.requests, 22);
    EXPECT_EQ(transfer.file, body);
    // Twenty length pauses of 300 ms, plus the 1000 ms pause between attempts.
    EXPECT_EQ(clock.now(), 20 * 300 + 1000u);
    Events lines;
    for (const std::string& e : recorder.events())
        if (e.rfind("LOG ", 0) == 0) lines.push_back(e.substr(4));
    // Twenty failed-question lines, then giving up, the retry line, the file size and success.
    ASSERT_EQ(lines.size(), 20u + 4);
    EXPECT_EQ(lines[19], "ERROR: HttpQueryInfo (try 20) failed with error code 12150");
    EXPECT_EQ(Events(lines.begin() + 20, lines.end()),
              (Events{"ERROR: Giving up", "ERROR: Retry JRE download", "file size: 20000", "download successful"}));
}

}  // namespace
