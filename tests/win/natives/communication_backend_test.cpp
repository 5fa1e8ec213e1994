// Win32CommunicationBackend through the stand-in JVM: blocks between two
// processes whose scripts both use the natives, a client that connects before
// the server waits for it, a peer that dies inside a block or announces a
// length it never sends, the handle value -1, and the process queries.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "JreKit.h"
#include "KitChild.h"
#include "NativesHarness.h"
#include "../../rig/StartProcess.h"

namespace {

using natives_harness::Call;

// The one class whose natives each run in this file loads; every runScript call gets it as its
// class list.
const std::vector<std::string> kClasses = {"Win32CommunicationBackend"};

// A pipe name of this test alone, and its form in a script.
std::wstring pipeName() {
    // The counter and the process id together keep names apart across calls in one test process
    // and across test processes running at once; the third call in process 4242 gives
    // \\.\pipe\cvl-test-4242-3.
    static int sequence = 0;
    return L"\\\\.\\pipe\\cvl-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++sequence);
}

// Two lowercase digits per byte, high nibble first: {0x7f, 0x80} gives "7f80" and an empty vector
// gives "".
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The JSON form the harness uses for a byte[] argument or result, so a call's result can be
// compared with it directly: {0x00, 0xff} gives {"byte[]":"00ff"}.
std::string byteArray(const std::vector<uint8_t>& bytes) { return "{\"byte[]\":\"" + hex(bytes) + "\"}"; }

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The i*31 term alone repeats every 256 bytes; XOR with i>>11 changes the bytes every 2048
    // bytes, so a piece delivered at the wrong offset still differs. At i=0 the byte is 0, but at
    // i=2048 it is (63488 ^ 1) truncated to 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31) ^ (i >> 11));
    return bytes;
}

// A process started now and waited for later: a second child of the harness
// running its own script (with its own trace), or another program.
class Peer {
public:
    // A harness child running `on main` with mainSteps.
    static Peer script(const std::string& mainSteps, const std::string& tag) {
        // The tag keeps the files of different peers in one test process apart; the jar, trace and
        // report all share this base.
        const std::wstring base = kitchild::tempDirectory() + L"cvl-peer-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::wstring(tag.begin(), tag.end());
        Peer peer;
        peer.trace_ = base + L".trace";
        // An older trace at this path is removed first, so calls() reads only the records of this
        // child.
        DeleteFileW(peer.trace_.c_str());
        jrekit::writeScript(base + L".jar", "on main\n" + mainSteps + "\nend\n");
        // The trace path is set before the child starts; calls() later reads the native records
        // back from the same file.
        jrekit::setTraceFile(peer.trace_);
        // The test executable itself, run in its natives-child mode with the jar, the class to
        // load and a report path; its exit code is what wait() returns.
        peer.start(L"\"" + kitchild::ownPath() + L"\" --natives-child \"" + base + L".jar\" \"Win32CommunicationBackend\" \"" +
                   base + L".report\"");
        return peer;
    }
    // pipepeer.exe beside the tests with the arguments.
    static Peer program(const std::wstring& args) {
        Peer peer;
        // The arguments are appended unquoted, so a caller must quote a pipe name itself, as the
        // failure-case test does.
        peer.start(L"\"" + kitchild::ownDirectory() + L"pipepeer.exe\" " + args);
        return peer;
    }

    // The source gives up its handle, so only one destructor terminates and closes the process;
    // std::vector<Peer> relies on this move when it grows.
    Peer(Peer&& other) noexcept : process_(std::exchange(other.process_, nullptr)), trace_(std::move(other.trace_)) {}
    // A peer still running when its object goes away, for instance after a failed ASSERT, is
    // killed with exit code 99 so it cannot outlive the test.
    ~Peer() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
    }
    bool started() const { return process_ != nullptr; }
    // Blocks without a limit; the result stays 0xffffffff when GetExitCodeProcess cannot read the
    // code.
    DWORD wait() {
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0xffffffff;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    // Each "native" record in the peer's trace becomes one Call, in the order the peer wrote them.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        for (const std::string& line : jrekit::traceLines(trace_, "native")) out.push_back({line});
        return out;
    }
    HANDLE process() const { return process_; }
    // The id can still be read after the process has exited, because the handle is held until the
    // destructor runs.
    DWORD id() const { return GetProcessId(process_); }

private:
    Peer() = default;
    void start(std::wstring cmd) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // On failure process_ stays null and started() reports false; only the process handle is
        // kept, so the thread handle is closed at once.
        if (!rig::createProcessRetrying(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }
    HANDLE process_ = nullptr;
    std::wstring trace_;
};

// Each call becomes "method -> result", so a whole run can be compared as one list, or sorted when
// threads make the order vary.
std::vector<std::string> results(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& call : calls) out.push_back(call.method() + " -> " + call.result());
    return out;
}

TEST(CommunicationBackend, TwoProcessesExchangeEmptySmallAndMultiMegabyteBlocks) {
    const std::wstring name = pipeName();
    const std::string jsonName = natives_harness::jsonString(name);
    const std::vector<uint8_t> few = {0x00, 0xff, 0x10, 0x7f, 0x80};
    // 3145735 bytes is odd, so it is not a whole multiple of any power-of-two chunk size and the
    // last piece is always partial.
    const std::vector<uint8_t> large = pattern((3u << 20) + 7);  // longer than one direct read
    // 70000 is above 65535, so the reply's length does not fit in 16 bits.
    const std::vector<uint8_t> reply = pattern(70000);

    // The client's steps mirror the server's: three writes answer its three reads, then one read
    // takes the reply before the client closes.
    Peer client = Peer::script("native Win32CommunicationBackend.connectClient0 [" + jsonName + "]\n"
                               "keep pipe\n"
                               "native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"pipe\"}, \"\"]\n"
                               "native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"pipe\"}, " + byteArray(few) + "]\n"
                               "native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"pipe\"}, " + byteArray(large) + "]\n"
                               "native Win32CommunicationBackend.readDataBlock0 [{\"Kept\": \"pipe\"}]\n"
                               "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"pipe\"}]\n",
                               "exchange");
    ASSERT_TRUE(client.started());
    // The server runs here while the client runs as a separate process; runScript returns after
    // the last server step.
    const natives_harness::Run server = natives_harness::runScript(
        "native Win32CommunicationBackend.createListener0 [" + jsonName + "]\n"
        "keep pipe\n"
        "native Win32CommunicationBackend.connectNamedPipe0 [{\"Kept\": \"pipe\"}]\n"
        "native Win32CommunicationBackend.readDataBlock0 [{\"Kept\": \"pipe\"}]\n"
        "native Win32CommunicationBackend.readDataBlock0 [{\"Kept\": \"pipe\"}]\n"
        "native Win32CommunicationBackend.readDataBlock0 [{\"Kept\": \"pipe\"}]\n"
        "native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"pipe\"}, " + byteArray(reply) + "]\n"
        "native Win32CommunicationBackend.readDataBlock0 [{\"Kept\": \"pipe\"}]\n"
        "native Win32CommunicationBackend.disconnectNamedPipe0 [{\"Kept\": \"pipe\"}]\n"
        "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"pipe\"}]\n",
        kClasses);
    // A nonzero exit code means the client's script failed; it is checked before the server's
    // records.
    ASSERT_EQ(client.wait(), 0u);
    ASSERT_TRUE(server.ok()) << server.failure;

    // Nine calls: createListener0, connectNamedPipe0, four reads, one write, disconnectNamedPipe0
    // and closeHandle0; "keep" steps make no record.
    ASSERT_EQ(server.calls.size(), 9u);
    // createListener0 reports failure as -1, as the listener-failure test shows.
    EXPECT_NE(server.calls[0].result(), "-1");
    EXPECT_EQ(server.calls[1].result(), "true");
    // An empty block arrives as an empty array, not as null; null is kept for a read that fails.
    EXPECT_EQ(server.calls[2].result(), "{\"byte[]\":\"\"}");
    EXPECT_EQ(server.calls[3].result(), byteArray(few));
    // A bare comparison inside EXPECT_TRUE keeps googletest from printing two 6 MiB hex strings on
    // a mismatch.
    EXPECT_TRUE(server.calls[4].result() == byteArray(large)) << "the multi-megabyte block arrived altered";
    EXPECT_EQ(server.calls[5].result(), "true");
    // The client closed its end after the reply: the next read finds a broken pipe.
    EXPECT_EQ(server.calls[6].result(), "null");

    // Six calls: connectClient0, three writes, one read and closeHandle0.
    const std::vector<Call> calls = client.calls();
    ASSERT_EQ(calls.size(), 6u);
    // connectClient0 reports failure as 0, not -1.
    EXPECT_NE(calls[0].result(), "0");
    EXPECT_EQ(calls[1].result(), "true");
    EXPECT_EQ(calls[2].result(), "true");
    EXPECT_EQ(calls[3].result(), "true");
    EXPECT_TRUE(calls[4].result() == byteArray(reply)) << "the reply arrived altered";
    // The data array goes back to the JVM unchanged.
    EXPECT_TRUE(server.events("leak").empty());
    // No warning events either, in addition to no leak events.
    EXPECT_TRUE(server.events("warning").empty());
}

TEST(CommunicationBackend, AClientThatConnectedFirstIsConnectedAtOnce) {
    const std::string jsonName = natives_harness::jsonString(pipeName());
    // The "wait client connected" step holds the server back until the client thread's
    // connectClient0 has returned, so connectNamedPipe0 finds a client already on the pipe and
    // must still report true.
    const natives_harness::Run run = natives_harness::runScript(
        "native Win32CommunicationBackend.createListener0 [" + jsonName + "]\n"
        "keep server\n"
        "start client\n"
        "wait client connected\n"
        "native Win32CommunicationBackend.connectNamedPipe0 [{\"Kept\": \"server\"}]\n"
        "native Win32CommunicationBackend.readDataBlock0 [{\"Kept\": \"server\"}]\n"
        "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"server\"}]\n",
        kClasses,
        "thread client\n"
        "native Win32CommunicationBackend.connectClient0 [" + jsonName + "]\n"
        "keep client\n"
        "mark client connected\n"
        "native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"client\"}, \"c0ffee\"]\n"
        "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"client\"}]\n"
        "end\n");
    ASSERT_TRUE(run.ok()) << run.failure;
    // The client's write waits for the server's read, so the two records come in either order.
    std::vector<std::string> seen = results(run.calls);
    // Sorting makes the comparison independent of thread order; the expected list is written in
    // sorted order. Handle values vary from run to run, so they are taken from calls[0] and
    // calls[1], which the wait step fixes in place.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Win32CommunicationBackend.closeHandle0 -> null",
                                              "Win32CommunicationBackend.closeHandle0 -> null",
                                              "Win32CommunicationBackend.connectClient0 -> " + run.calls[1].result(),
                                              "Win32CommunicationBackend.connectNamedPipe0 -> true",
                                              "Win32CommunicationBackend.createListener0 -> " + run.calls[0].result(),
                                              "Win32CommunicationBackend.readDataBlock0 -> {\"byte[]\":\"c0ffee\"}",
                                              "Win32CommunicationBackend.writeDataBlock0 -> true"}));
    EXPECT_NE(run.calls[0].result(), "-1");
    EXPECT_NE(run.calls[1].result(), "0");
}

TEST(CommunicationBackend, ABrokenOrImpossibleBlockReadsAsNull) {
    struct Case {
        const char* what;
        const wchar_t* length;
        const wchar_t* count;
    };
    // Each length and count goes to pipepeer as text; 0x7fffffff is the largest positive 32-bit
    // length, and 0xffffffff read as signed 32-bit is -1.
    const Case cases[] = {
        {"the peer dies inside a short block", L"1000", L"10"},
        {"the peer dies inside a long block", L"0x500000", L"70000"},
        {"the peer announces the longest block and sends a little", L"0x7fffffff", L"100"},
        {"a negative length", L"0xffffffff", L"0"},
        {"the peer dies inside the length", L"0", L"-"},
    };
    // Every case has a pipe and a peer of its own; the peers start together
    // and one run serves their pipes one after the other.
    std::vector<Peer> peers;
    std::string steps;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::wstring name = pipeName();
        // The name is quoted here because Peer::program appends its arguments as they stand.
        peers.push_back(Peer::program(L"\"" + name + L"\" " + cases[i].length + L" " + cases[i].count));
        ASSERT_TRUE(peers.back().started()) << cases[i].what;
        // Each pipe is kept under its own name, pipe0 to pipe4, so the steps of one case never
        // touch another case's handle.
        const std::string kept = "{\"Kept\": \"pipe" + std::to_string(i) + "\"}";
        steps += "native Win32CommunicationBackend.createListener0 [" + natives_harness::jsonString(name) + "]\n"
                 "keep pipe" + std::to_string(i) + "\n"
                 "native Win32CommunicationBackend.connectNamedPipe0 [" + kept + "]\n"
                 "native Win32CommunicationBackend.readDataBlock0 [" + kept + "]\n"
                 "native Win32CommunicationBackend.closeHandle0 [" + kept + "]\n";
    }
    const natives_harness::Run run = natives_harness::runScript(steps, kClasses);
    ASSERT_TRUE(run.ok()) << run.failure;
    // Four calls per case (create, connect, read, close), so case i's connect is at 4*i+1 and its
    // read at 4*i+2; for i=2 the read is calls[10].
    ASSERT_EQ(run.calls.size(), 4 * std::size(cases));
    EXPECT_TRUE(run.events("leak").empty());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(run.calls[4 * i + 1].result(), "true");
        EXPECT_EQ(run.calls[4 * i + 2].result(), "null");
        // Each peer must exit with 0 as well, which shows it ran to the point it was told to stop
        // at.
        EXPECT_EQ(peers[i].wait(), 0u);
    }
}

// getInvalidHandle0 supplies the -1; each handle native then returns its own failure value for it:
// false, null, or nothing.
TEST(CommunicationBackend, EveryHandleNativeGivenMinusOneDoesNothing) {
    const natives_harness::Run run = natives_harness::runScript(
        "native Win32CommunicationBackend.getInvalidHandle0\n"
        "native Win32CommunicationBackend.connectNamedPipe0 [-1]\n"
        "native Win32CommunicationBackend.readDataBlock0 [-1]\n"
        "native Win32CommunicationBackend.writeDataBlock0 [-1, \"0102\"]\n"
        "native Win32CommunicationBackend.disconnectNamedPipe0 [-1]\n"
        "native Win32CommunicationBackend.closeHandle0 [-1]\n"
        "native Win32CommunicationBackend.writeDataBlock0 [-1, null]\n",
        kClasses);
    ASSERT_TRUE(run.ok()) << run.failure;
    // The last write passes a null array together with the -1 handle and still reports false.
    EXPECT_EQ(results(run.calls), (std::vector<std::string>{
                                      "Win32CommunicationBackend.getInvalidHandle0 -> -1",
                                      "Win32CommunicationBackend.connectNamedPipe0 -> false",
                                      "Win32CommunicationBackend.readDataBlock0 -> null",
                                      "Win32CommunicationBackend.writeDataBlock0 -> false",
                                      "Win32CommunicationBackend.disconnectNamedPipe0 -> null",
                                      "Win32CommunicationBackend.closeHandle0 -> null",
                                      "Win32CommunicationBackend.writeDataBlock0 -> false",
                                  }));
}

TEST(CommunicationBackend, ListenerFailuresAndANullPipeName) {
    const std::string name = natives_harness::jsonString(pipeName());
    const natives_harness::Run run = natives_harness::runScript(
        // One instance only: a second listener of the same name is refused.
        "native Win32CommunicationBackend.createListener0 [" + name + "]\n"
        "native Win32CommunicationBackend.createListener0 [" + name + "]\n"
        "native Win32CommunicationBackend.createListener0 [\"not a pipe name\"]\n"
        "native Win32CommunicationBackend.createListener0 [null]\n"
        "native Win32CommunicationBackend.connectClient0 [null]\n",
        kClasses);
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 5u);
    EXPECT_NE(run.calls[0].result(), "-1");
    EXPECT_EQ(run.calls[1].result(), "-1");
    EXPECT_EQ(run.calls[2].result(), "-1");
    EXPECT_EQ(run.calls[3].result(), "-1");
    // Like the listener, the client rejects a null name, but it reports that with its own failure
    // value, 0.
    EXPECT_EQ(run.calls[4].result(), "0");
}

TEST(CommunicationBackend, APipeMadeFirstByAnotherProcessIsNotTaken) {
    // A process that made the name first with one instance: the listener
    // refuses the name instead of sharing it. (One made with any number of
    // instances is refused through FILE_FLAG_FIRST_PIPE_INSTANCE, which Wine
    // ignores; tests/e2e/test_native_channel_dialogs.py shows the flag in the
    // call.)
    const std::wstring name = pipeName();
    // A maximum of one instance means any further CreateNamedPipeW of this name fails while this
    // handle is open.
    const HANDLE squatter = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                             1, 0x10000, 0x10000, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    const natives_harness::Run run = natives_harness::runScript(
        "native Win32CommunicationBackend.createListener0 [" + natives_harness::jsonString(name) + "]\n", kClasses);
    // The name stays held through the whole run and is released only afterwards.
    CloseHandle(squatter);
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "-1");
}

// Returns "?" when the SID cannot be converted; SID text is digits and dashes only, so narrowing
// each wide character to char keeps it intact.
std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    const std::wstring wide = text;
    LocalFree(text);
    return std::string(wide.begin(), wide.end());
}

// The listener lives in a separate process, so the DACL read here is the one it set, as any other
// process would see it.
TEST(CommunicationBackend, ThePipeGrantsItsOwnerSystemAndAdministratorsAndNoOneElse) {
    const std::wstring name = pipeName();
    Peer server = Peer::script("native Win32CommunicationBackend.createListener0 [" + natives_harness::jsonString(name) +
                                   "]\nkeep pipe\n"
                                   "native Win32CommunicationBackend.connectNamedPipe0 [{\"Kept\": \"pipe\"}]\n"
                                   "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"pipe\"}]\n",
                               "dacl");
    ASSERT_TRUE(server.started());
    HANDLE client = INVALID_HANDLE_VALUE;
    // Up to 200 tries of a 100 ms wait plus a 50 ms pause, about 30 seconds in all; READ_CONTROL
    // is the only right asked for, which is enough to read the DACL.
    for (int attempt = 0; attempt < 200 && client == INVALID_HANDLE_VALUE; ++attempt) {
        WaitNamedPipeW(name.c_str(), 100);
        client = CreateFileW(name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) Sleep(50);
    }
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                       nullptr, &descriptor);
    CloseHandle(client);
    // The server must finish before the DACL checks, so a failed assertion below does not leave it
    // waiting.
    ASSERT_EQ(WaitForSingleObject(server.process(), 60000), WAIT_OBJECT_0);
    ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "no DACL: everyone has full access";

    std::vector<std::string> granted;
    // Each entry must allow access and grant all file rights; the list keeps DACL order, so the
    // comparison below also checks the order.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto* header = static_cast<ACE_HEADER*>(ace);
        ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
        granted.push_back(sidText(const_cast<DWORD*>(&allowed->SidStart)));
    }
    LocalFree(descriptor);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Room for the TOKEN_OWNER header plus the largest possible SID.
    BYTE ownerBuffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_OWNER)];
    DWORD size = sizeof ownerBuffer;
    ASSERT_TRUE(GetTokenInformation(token, TokenOwner, ownerBuffer, size, &size));
    CloseHandle(token);
    const std::string owner = sidText(reinterpret_cast<TOKEN_OWNER*>(ownerBuffer)->Owner);
    // S-1-5-18 is LocalSystem and S-1-5-32-544 is the local Administrators group.
    EXPECT_EQ(granted, (std::vector<std::string>{owner, "S-1-5-18", "S-1-5-32-544"}));
    for (const std::string& sid : granted) {
        EXPECT_NE(sid, "S-1-1-0") << "Everyone";
        EXPECT_NE(sid, "S-1-5-7") << "the anonymous account";
    }
}

TEST(CommunicationBackend, AClientThatOpensAndClosesFirstDoesNotStallTheServer) {
    // The intruder opens and closes the pipe before the server waits for a
    // client; the real client then connects at once. (Unmended, the server
    // kept failing with ERROR_NO_DATA for five minutes.)
    const std::string jsonName = natives_harness::jsonString(pipeName());
    // The clock covers the whole run, both threads included.
    const ULONGLONG started = GetTickCount64();
    // The intruder thread connects and closes before the server's connectNamedPipe0; only then
    // does the real client thread start.
    const natives_harness::Run run = natives_harness::runScript(
        "native Win32CommunicationBackend.createListener0 [" + jsonName + "]\n"
        "keep server\n"
        "start intruder\n"
        "wait intruder gone\n"
        "start client\n"
        "native Win32CommunicationBackend.connectNamedPipe0 [{\"Kept\": \"server\"}]\n"
        "native Win32CommunicationBackend.readDataBlock0 [{\"Kept\": \"server\"}]\n"
        "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"server\"}]\n",
        kClasses,
        "thread intruder\n"
        "native Win32CommunicationBackend.connectClient0 [" + jsonName + "]\n"
        "keep intruder\n"
        "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"intruder\"}]\n"
        "mark intruder gone\n"
        "end\n"
        "thread client\n"
        "native Win32CommunicationBackend.connectClient0 [" + jsonName + "]\n"
        "keep client\n"
        "native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"client\"}, \"c0ffee\"]\n"
        "native Win32CommunicationBackend.closeHandle0 [{\"Kept\": \"client\"}]\n"
        "end\n");
    const ULONGLONG elapsed = GetTickCount64() - started;
    ASSERT_TRUE(run.ok()) << run.failure;
    std::vector<std::string> seen = results(run.calls);
    // A search is used instead of an index because the client thread's records interleave with the
    // server's.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Win32CommunicationBackend.connectNamedPipe0 -> true"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Win32CommunicationBackend.readDataBlock0 -> {\"byte[]\":\"c0ffee\"}"),
              seen.end());
    // The server gives up only after five minutes; a stalled exchange shows
    // long before that.
    EXPECT_LT(elapsed, 60000u);
}

TEST(CommunicationBackend, ProcessQueries) {
    // A process that has ended while its handle is still held here.
    Peer ended = Peer::program(L"");
    ASSERT_TRUE(ended.started());
    ASSERT_EQ(ended.wait(), 2u);
    // Windows does not reuse a process id while a handle to that process is open, so this id still
    // names the ended process.
    const std::string endedId = std::to_string(ended.id());

    const natives_harness::Run run = natives_harness::runScript(
        "native Win32CommunicationBackend.getCurrentProcessId0\n"
        "keep self\n"
        "native Win32CommunicationBackend.isProcessAlive0 [{\"Kept\": \"self\"}]\n"
        "native Win32CommunicationBackend.isProcessAlive0 [" + std::to_string(GetCurrentProcessId()) + "]\n"
        "native Win32CommunicationBackend.isProcessAlive0 [" + endedId + "]\n"
        "native Win32CommunicationBackend.isProcessAlive0 [-4]\n",
        kClasses);
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 5u);
    // The trace line records the pid beside the result, and the two must match.
    EXPECT_EQ(run.calls[0].result(), natives_harness::jsonMember(run.calls[0].line, "pid"));
    EXPECT_EQ(run.calls[1].result(), "true");
    EXPECT_EQ(run.calls[2].result(), "true");
    // The process has ended, although its handle is still held here.
    EXPECT_EQ(run.calls[3].result(), "false");
    EXPECT_EQ(run.calls[4].result(), "false");
}

}  // namespace
