// The passes and decisions of the deferred-deletion mode against a fake
// machine and a fake clock: items locked for a while or for good, the
// launcher's temporary items, the installer's semaphore, the reboot question,
// the warning and the pending-reboot record, with the time each sequence
// takes. The Windows layer and the real pauses are covered end to end.
#include "DeferredDeletionPasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// now < kForever holds at every clock value these tests reach, so an item locked until kForever is
// never deleted.
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

// Drops the high bits of each unit; the paths used here are ASCII.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// UTF-16LE bytes of the text, as the Java side writes the list.
std::string le(const std::string& text) {
    // Appends a zero high byte to each char, which gives the right UTF-16 unit for ASCII text
    // only.
    std::string bytes;
    for (char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// A list as the Java side writes it; an empty semaphore gives the empty first
// line of a list without one.
std::string listText(const std::string& semaphore, const std::string& option, const std::string& question,
                     const std::string& warning, const std::vector<std::string>& files,
                     const std::vector<std::string>& directories) {
    // The marker is appended straight after each text, so a non-empty question or warning must end
    // in its own line end for EOSMARKER to start a line; an empty text puts the marker right after
    // the previous line.
    std::string text = semaphore + "\n" + option + "\n" + question + "EOSMARKER\n" + warning + "EOSMARKER\n";
    for (const std::string& file : files) text += file + "\n";
    // The empty line that separates files from directories is written even when there are no
    // files, so the first directory is never read as a file.
    text += "\n";
    for (const std::string& dir : directories) text += dir + "\n";
    return le(text);
}

// An item on the fake disk; it cannot be deleted while the clock is before lockedUntil.
struct Item {
    std::string path;
    // Decides which call can delete the item: deleteFile when false, removeDirectory when true.
    bool directory = false;
    // 0 means the item can be deleted from the start.
    uint64_t lockedUntil = 0;
};

// A file system, the installer's semaphores, Windows' reboot and the user's
// answers, and a clock that moves only when the mode pauses. Everything the
// mode does goes into ops, in order.
class FakeMachine : public DeletionSystem, public DeletionClock {
public:
    // Milliseconds, advanced only by sleep(), so every expected elapsed time is the sum of the
    // pauses.
    uint64_t now = 0;
    // nullopt makes every read fail, as if the list file were absent.
    std::optional<std::string> list;
    // How many times the list can still be read (someone deletes it then).
    int listReadsLeft = std::numeric_limits<int>::max();
    std::map<std::string, Item> items;
    // Maps a name to the clock value at which that semaphore goes; it exists while now is below
    // that value, and a name not in the map never exists.
    std::map<std::string, uint64_t> semaphoreUntil;
    // Paths whose scheduling fails; they are still recorded in scheduled.
    std::set<std::string> unschedulable;
    // Returned by reboot().
    bool rebootAccepted = true;
    // Returned by askToReboot().
    bool answerYes = false;

    std::vector<std::string> ops;
    // Successful reads so far, which is also the pass number written into scheduled entries.
    int passes = 0;
    // Scheduled deletions as "path@pass".
    std::vector<std::string> scheduled;
    // Clock value of the first successful deletion, used to measure how long the semaphore held
    // the passes back.
    std::optional<uint64_t> firstDeletionAt;

    // Replaces any item with the same path.
    void add(const Item& item) { items[item.path] = item; }

    // std::map iterates in path order, so expected remaining lists are sorted: C:\Temp sorts
    // before C:\app because 'T' is below 'a'.
    std::vector<std::string> remaining() const {
        std::vector<std::string> paths;
        for (const auto& [path, item] : items) paths.push_back(path);
        return paths;
    }
    // What the mode did after its passes.
    std::vector<std::string> ending() const {
        // With no delete list op this yields an empty vector.
        const auto start = std::find(ops.begin(), ops.end(), "delete list");
        return std::vector<std::string>(start, ops.end());
    }

    void sleep(uint32_t milliseconds) override {
        ops.push_back("sleep " + std::to_string(milliseconds));
        // The only place where time moves.
        now += milliseconds;
    }
    bool readList(std::string& bytes) override {
        ops.push_back("read");
        // The read is logged even when it fails. The counter drops only while a list exists, so
        // with listReadsLeft 2 the reads at 2 and 1 succeed and the third read, at 0, fails.
        if (!list || listReadsLeft-- <= 0) return false;
        bytes = *list;
        ++passes;
        return true;
    }
    bool semaphoreExists(const std::u16string& name) override {
        ops.push_back("semaphore " + narrow(name));
        const auto found = semaphoreUntil.find(narrow(name));
        // With the semaphore gone at 500, looks at 0, 200 and 400 find it and the look at 600 does
        // not.
        return found != semaphoreUntil.end() && now < found->second;
    }
    bool deleteFile(const std::u16string& path) override {
        ops.push_back("delete " + narrow(path));
        return erase(narrow(path), false);
    }
    bool removeDirectory(const std::u16string& path) override {
        ops.push_back("rmdir " + narrow(path));
        return erase(narrow(path), true);
    }
    // Logs nothing, so calls to it never appear in ops.
    bool exists(const std::u16string& path) override { return items.count(narrow(path)) != 0; }
    bool deleteAtReboot(const std::u16string& path) override {
        ops.push_back("at reboot " + narrow(path));
        // Recorded before success is decided, so refused schedulings appear as well.
        scheduled.push_back(narrow(path) + "@" + std::to_string(passes));
        return unschedulable.count(narrow(path)) == 0;
    }
    void deleteList() override { ops.push_back("delete list"); }
    void deleteOwnExecutableAtReboot() override { ops.push_back("own executable at reboot"); }
    bool reboot() override {
        ops.push_back("reboot");
        return rebootAccepted;
    }
    void showRebootWarning(const std::u16string& text) override { ops.push_back("warn " + narrow(text)); }
    bool askToReboot(const std::u16string& question) override {
        ops.push_back("ask " + narrow(question));
        return answerYes;
    }
    void markRebootPending() override { ops.push_back("mark reboot pending"); }

private:
    // Deletes as Windows does: a file with the file call, an empty directory
    // with the directory call, nothing that is missing or locked.
    bool erase(const std::string& path, bool directory) {
        const auto found = items.find(path);
        // A missing item, the wrong kind of item or one still locked fails without any change.
        if (found == items.end() || found->second.directory != directory || now < found->second.lockedUntil)
            return false;
        if (directory)
            for (const auto& [other, item] : items)
                if (other.size() > path.size() && other.compare(0, path.size() + 1, path + "\\") == 0) return false;
        items.erase(found);
        // Set once, by the earliest deletion.
        if (!firstDeletionAt) firstDeletionAt = now;
        return true;
    }
};

const std::string kLocked = "C:\\app\\locked.txt";
const std::string kFree = "C:\\app\\free.txt";
const std::string kApp = "C:\\app";
// Carries both launcher marks; kTempDll lies inside it.
const std::string kTemp = "C:\\Temp\\vto4711.tmp_dir";
const std::string kTempDll = "C:\\Temp\\vto4711.tmp_dir\\jvm.dll";

using Ops = std::vector<std::string>;

TEST(DeferredDeletionPasses, OnePassDeletesFilesThenDirectoriesAfterTheSemaphore) {
    FakeMachine machine;
    machine.list = listText("Local\\sem", "none", "", "", {kLocked, kFree}, {kApp});
    for (const Item& item : {Item{kApp, true}, Item{kLocked}, Item{kFree}}) machine.add(item);
    runDeferredDeletion(machine, machine);
    // One pass runs in this order: read, semaphore, files in list order, directories, and then the
    // list is deleted. Option none adds nothing after that, and no pause is taken.
    EXPECT_EQ(machine.ops, (Ops{"read", "semaphore Local\\sem", "delete " + kLocked, "delete " + kFree,
                                "rmdir " + kApp, "delete list"}));
    EXPECT_EQ(machine.now, 0u);
    EXPECT_TRUE(machine.items.empty());
}

TEST(DeferredDeletionPasses, EachPassRereadsTheListAndRetriesEverythingHalfASecondLater) {
    FakeMachine machine;
    // An empty semaphore line means no semaphore look appears in the passes.
    machine.list = listText("", "reboot_deletion", "", "", {kLocked, kFree}, {kApp});
    // Locked until 1000: the passes at 0 and 500 fail and the one at 1000 succeeds, giving three
    // passes and two pauses.
    for (const Item& item : {Item{kApp, true}, Item{kLocked, false, 1000}, Item{kFree}}) machine.add(item);
    runDeferredDeletion(machine, machine);
    // The free file goes in the first pass; its deletion fails later but it
    // is gone, so only the locked file and its directory keep the passes going.
    const Ops pass = {"read", "delete " + kLocked, "delete " + kFree, "rmdir " + kApp};
    Ops expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), pass.begin(), pass.end());
        if (i < 2) expected.push_back("sleep 500");
    }
    // reboot_deletion adds the scheduling of the mode's own executable after the list is deleted.
    expected.insert(expected.end(), {"delete list", "own executable at reboot"});
    EXPECT_EQ(machine.ops, expected);
    EXPECT_EQ(machine.now, 1000u);
    EXPECT_TRUE(machine.items.empty());
}

TEST(DeferredDeletionPasses, TheSemaphoreIsWaitedForWithoutATimeLimit) {
    FakeMachine machine;
    machine.list = listText("Local\\installer", "none", "", "", {kFree}, {});
    machine.add(Item{kFree});
    const uint64_t anHour = 3600u * 1000u;
    machine.semaphoreUntil["Local\\installer"] = anHour;
    runDeferredDeletion(machine, machine);
    // The wait happens inside the first pass, and the file is free by then, so no second pass
    // runs.
    EXPECT_EQ(machine.passes, 1);
    EXPECT_EQ(machine.firstDeletionAt, std::optional<uint64_t>(anHour));
    // 3,600,000 ms in 200 ms steps gives 18000 pauses and 18001 looks, the last of which finds the
    // semaphore gone.
    EXPECT_EQ(std::count(machine.ops.begin(), machine.ops.end(), "sleep 200"), static_cast<long>(anHour / 200));
    EXPECT_EQ(std::count(machine.ops.begin(), machine.ops.end(), "semaphore Local\\installer"),
              static_cast<long>(anHour / 200 + 1));
    EXPECT_TRUE(machine.items.empty());
}

TEST(DeferredDeletionPasses, TheOverloadForASemaphoreAloneWaitsTheSameWay) {
    FakeMachine machine;
    machine.semaphoreUntil["s"] = 500;
    waitForSemaphoreGone(machine, machine, u"s");
    EXPECT_EQ(machine.ops, (Ops{"semaphore s", "sleep 200", "semaphore s", "sleep 200", "semaphore s", "sleep 200",
                                "semaphore s"}));
    // Never there: one look, no pause.
    FakeMachine absent;
    waitForSemaphoreGone(absent, absent, u"t");
    EXPECT_EQ(absent.ops, Ops{"semaphore t"});
}

struct RunCase {
    const char* name = "";
    std::string semaphore = {};
    std::string option = {};
    std::string question = {};
    std::string warning = {};
    std::vector<std::string> files = {};
    std::vector<std::string> directories = {};
    // Listed items that are absent from the disk count as already deleted.
    std::vector<Item> disk = {};
    // The machine's and the user's side.
    bool rebootAccepted = true;
    bool answerYes = false;
    std::set<std::string> unschedulable = {};
    std::map<std::string, uint64_t> semaphoreUntil = {};
    // Number of reads that succeed before the list disappears.
    int listReads = std::numeric_limits<int>::max();
    // Expected: passes, time taken, deletions handed to Windows ("path@pass"),
    // what the mode did after its passes, what is left on the disk.
    int passes = 0;
    uint64_t elapsed = 0;
    std::vector<std::string> scheduled = {};
    Ops ending = {};
    std::vector<std::string> remaining = {};
};

// Lets gtest name a failing case instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class DeferredDeletionRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(DeferredDeletionRuns, PassesTimeAndDecisions) {
    const RunCase& c = GetParam();
    FakeMachine machine;
    machine.list = listText(c.semaphore, c.option, c.question, c.warning, c.files, c.directories);
    for (const Item& item : c.disk) machine.add(item);
    machine.rebootAccepted = c.rebootAccepted;
    machine.answerYes = c.answerYes;
    machine.unschedulable = c.unschedulable;
    machine.semaphoreUntil = c.semaphoreUntil;
    machine.listReadsLeft = c.listReads;
    runDeferredDeletion(machine, machine);
    EXPECT_EQ(machine.passes, c.passes);
    EXPECT_EQ(machine.now, c.elapsed);
    EXPECT_EQ(machine.scheduled, c.scheduled);
    // Compares only from the list deletion on; the passes themselves are checked through the
    // counts above.
    EXPECT_EQ(machine.ending(), c.ending);
    EXPECT_EQ(machine.remaining(), c.remaining);
    // Every pause between passes is half a second.
    for (const std::string& op : machine.ops) {
        // A prefix test: rfind at position 0 can match only at the start.
        if (op.rfind("sleep ", 0) == 0) {
            // The 200 ms pauses come from the semaphore wait inside a pass. With the semaphore
            // gone at 1000, pass 1 pauses five times before trying its file.
            EXPECT_TRUE(op == "sleep 500" || op == "sleep 200") << op;
        }
    }
}

const Ops kListOnly = {"delete list"};
// The runs with reboot_deletion and force_reboot add the own-executable scheduling.
const Ops kListAndSelf = {"delete list", "own executable at reboot"};
// 60 passes with 59 pauses of 500 ms between them.
constexpr int kAll = 60;
// 29,500 ms.
constexpr uint64_t kAllPasses = 59 * 500;

// Passes end as soon as nothing listed is left; otherwise there are 60. After the last pass, each
// remaining item goes to deleteAtReboot and is recorded at pass 60, while a launcher temporary
// item is scheduled in pass 1 and not retried. In these cases the question or record follows only
// a locked file scheduled successfully under reboot_deletion. A question of five characters or
// fewer is skipped, no leads to the record, yes to a reboot, and a refused reboot shows the
// warning if it is long enough. force_reboot reboots without asking.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DeferredDeletionRuns,
    ::testing::Values(
        RunCase{.name = "everything_deletable_goes_in_one_pass",
                .option = "none",
                .files = {kLocked, kFree},
                .directories = {kApp},
                .disk = {{kApp, true}, {kLocked}, {kFree}},
                .passes = 1,
                .ending = kListOnly},
        RunCase{.name = "held_for_three_seconds_then_deleted_in_the_seventh_pass",
                .option = "reboot_deletion",
                .question = "Reboot now?\n",
                .files = {kLocked, kFree},
                .directories = {kApp},
                .disk = {{kApp, true}, {kLocked, false, 3000}, {kFree}},
                .passes = 7,
                .elapsed = 3000,
                .ending = kListAndSelf},
        RunCase{.name = "a_directory_waits_for_its_locked_file",
                .option = "none",
                .files = {kLocked},
                .directories = {kApp},
                .disk = {{kApp, true}, {kLocked, false, 1000}},
                .passes = 3,
                .elapsed = 1000,
                .ending = kListOnly},
        RunCase{.name = "locked_through_every_pass_without_question_records_the_pending_reboot",
                .option = "reboot_deletion",
                .warning = "Reboot failed.\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "mark reboot pending"},
                .remaining = {kLocked}},
        RunCase{.name = "a_question_of_five_characters_is_not_asked",
                .option = "reboot_deletion",
                .question = "Sure\n",
                .warning = "Reboot failed.\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "mark reboot pending"},
                .remaining = {kLocked}},
        RunCase{.name = "another_option_leaves_the_locked_file_without_question_or_record",
                .option = "keep",
                .question = "Reboot now?\n",
                .warning = "Reboot failed.\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .passes = kAll,
                .elapsed = kAllPasses,
                .ending = kListOnly,
                .remaining = {kLocked}},
        RunCase{.name = "the_question_answered_no_records_the_pending_reboot",
                .option = "reboot_deletion",
                .question = "Restart now\nto finish?\n",
                .warning = "Reboot failed.\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "ask Restart now\nto finish?\n",
                           "mark reboot pending"},
                .remaining = {kLocked}},
        RunCase{.name = "the_question_answered_yes_reboots_without_record",
                .option = "reboot_deletion",
                .question = "Restart now?\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .answerYes = true,
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "ask Restart now?\n", "reboot"},
                .remaining = {kLocked}},
        RunCase{.name = "yes_and_a_refused_reboot_shows_the_warning_and_records_nothing",
                .option = "reboot_deletion",
                .question = "Restart now?\n",
                .warning = "Reboot failed.\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .rebootAccepted = false,
                .answerYes = true,
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "ask Restart now?\n", "reboot",
                           "warn Reboot failed.\n"},
                .remaining = {kLocked}},
        RunCase{.name = "a_warning_of_five_characters_is_not_shown",
                .option = "reboot_deletion",
                .question = "Restart now?\n",
                .warning = "Fail\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .rebootAccepted = false,
                .answerYes = true,
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "ask Restart now?\n", "reboot"},
                .remaining = {kLocked}},
        RunCase{.name = "force_reboot_reboots_when_everything_was_deleted",
                .option = "force_reboot",
                .warning = "Reboot failed.\n",
                .files = {kFree},
                .disk = {{kFree}},
                .passes = 1,
                .ending = {"delete list", "own executable at reboot", "reboot"}},
        RunCase{.name = "force_reboot_refused_shows_the_warning",
                .option = "force_reboot",
                .warning = "Reboot failed.\n",
                .files = {kFree},
                .disk = {{kFree}},
                .rebootAccepted = false,
                .passes = 1,
                .ending = {"delete list", "own executable at reboot", "reboot", "warn Reboot failed.\n"}},
        RunCase{.name = "force_reboot_schedules_what_stays_locked_and_asks_nothing",
                .option = "force_reboot",
                .question = "Restart now?\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "reboot"},
                .remaining = {kLocked}},
        RunCase{.name = "a_locked_launcher_temporary_item_is_scheduled_at_once_without_retries",
                .option = "none",
                .files = {kTempDll},
                .directories = {kTemp},
                .disk = {{kTemp, true}, {kTempDll, false, kForever}},
                .passes = 1,
                .scheduled = {kTempDll + "@1", kTemp + "@1"},
                .ending = kListOnly,
                .remaining = {kTemp, kTempDll}},
        RunCase{.name = "a_launcher_temporary_item_is_scheduled_once_while_other_items_are_retried",
                .option = "reboot_deletion",
                .files = {kTempDll, kLocked},
                .directories = {kTemp},
                .disk = {{kTemp, true}, {kTempDll, false, kForever}, {kLocked, false, kForever}},
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kTempDll + "@1", kTemp + "@1", kLocked + "@60"},
                .ending = {"delete list", "own executable at reboot", "mark reboot pending"},
                .remaining = {kTemp, kTempDll, kLocked}},
        RunCase{.name = "a_directory_scheduled_at_the_last_pass_brings_no_question_and_no_record",
                .option = "reboot_deletion",
                .question = "Restart now?\n",
                .directories = {kApp},
                .disk = {{kApp, true}, {kApp + "\\unlisted.txt"}},
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kApp + "@60"},
                .ending = kListAndSelf,
                .remaining = {kApp, kApp + "\\unlisted.txt"}},
        RunCase{.name = "a_refused_scheduling_at_the_last_pass_brings_no_question_and_no_record",
                .option = "reboot_deletion",
                .question = "Restart now?\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .unschedulable = {kLocked},
                .passes = kAll,
                .elapsed = kAllPasses,
                .scheduled = {kLocked + "@60"},
                .ending = kListAndSelf,
                .remaining = {kLocked}},
        RunCase{.name = "an_item_already_gone_counts_as_deleted",
                .option = "reboot_deletion",
                .files = {kFree},
                .directories = {kApp},
                .passes = 1,
                .ending = kListAndSelf},
        RunCase{.name = "the_semaphore_is_looked_at_again_in_every_pass",
                .semaphore = "Local\\installer",
                .option = "none",
                .files = {kLocked},
                .disk = {{kLocked, false, 2000}},
                .semaphoreUntil = {{"Local\\installer", 1000}},
                .passes = 3,
                .elapsed = 2000,
                .ending = kListOnly},
        RunCase{.name = "a_list_that_disappears_ends_the_passes",
                .option = "reboot_deletion",
                .question = "Restart now?\n",
                .files = {kLocked},
                .disk = {{kLocked, false, kForever}},
                .listReads = 2,
                .passes = 2,
                .elapsed = 1000,
                .ending = kListAndSelf,
                .remaining = {kLocked}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(DeferredDeletionPasses, AMissingListDeletesNothingButTheList) {
    FakeMachine machine;
    machine.add(Item{kFree});
    runDeferredDeletion(machine, machine);
    // No option is known without a list, so the own-executable step that follows reboot_deletion
    // lists does not happen.
    EXPECT_EQ(machine.ops, (Ops{"read", "delete list"}));
    EXPECT_EQ(machine.now, 0u);
    EXPECT_EQ(machine.remaining(), std::vector<std::string>{kFree});
}

TEST(DeferredDeletionPasses, TheTextsOfTheFirstPassCount) {
    // The Java side may rewrite the list between passes: the option of the
    // latest pass decides, the question and warning stay those of the first.
    class Rewriting : public FakeMachine {
    public:
        bool readList(std::string& bytes) override {
            const bool read = FakeMachine::readList(bytes);
            // Pass 1 reads the original keep list. After it, keep is written again, and after the
            // second read reboot_deletion is written, so passes 3 to 60 see reboot_deletion
            // together with the second texts.
            list = listText("", passes >= 2 ? "reboot_deletion" : "keep", "Second question\n", "Second warning\n",
                            {kLocked}, {});
            return read;
        }
    } machine;
    machine.list = listText("", "keep", "First question\n", "First warning\n", {kLocked}, {});
    machine.add(Item{kLocked, false, kForever});
    machine.answerYes = true;
    machine.rebootAccepted = false;
    runDeferredDeletion(machine, machine);
    // The file never unlocks, so all 60 passes run.
    EXPECT_EQ(machine.passes, kAll);
    // The latest option brings the question, but the texts shown are still those of the first
    // list.
    EXPECT_EQ(machine.ending(), (Ops{"delete list", "own executable at reboot", "ask First question\n", "reboot",
                                     "warn First warning\n"}));
}

}  // namespace
