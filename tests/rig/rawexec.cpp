// rawexec: starts a program with an exact command line, waits for it and
// exits with its exit code. Linux callers cannot pass a Windows command line
// through Wine unchanged (Wine quotes each argument again), so the rig passes
// the program path and the full command line hex-encoded (UTF-8) instead.
//
//   rawexec [--env NAME=VALUE-HEX | --unset NAME-HEX | --pidfile PATH-HEX]...
//           PROGRAM-HEX COMMANDLINE-HEX
//
// The child inherits the standard handles and the environment, changed by the
// --env and --unset options (Wine takes TEMP and TMP from the registry, not
// from the Linux environment, so this is the way to set them for a test). It runs in a
// job object that kills it (and its own children) when rawexec is killed, so
// a time-out that kills rawexec leaves no Windows processes behind. When the
// child ends normally, processes it started on purpose keep running. The child's
// process id is written to PIDFILE (decimal) when one is given.
// Exit codes: the child's, or 127 when it could not be started (message on
// standard error), 2 for bad usage.
#include "RigText.h"
#include "RigWin.h"
#include "StartProcess.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::optional<std::wstring> hexArgument(const wchar_t* value) {
    auto decoded = rig::hexDecode(rig::toUtf8(value));
    if (!decoded) return std::nullopt;
    return rig::fromUtf8(*decoded);
}

bool writePidFile(const std::wstring& path, DWORD pid) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return false;
    }
    std::string text = std::to_string(pid) + "\n";
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

int fail(const std::string& what) {
    rig::writeStd(STD_ERROR_HANDLE,
                  "rawexec: " + what + " failed, error " + std::to_string(GetLastError()) + "\n");
    return 127;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::optional<std::wstring> pidFile;
    int next = 1;
    for (; next + 1 < argc; next += 2) {
        std::wstring option = argv[next];
        if (option != L"--env" && option != L"--unset" && option != L"--pidfile") break;
        auto value = hexArgument(argv[next + 1]);
        if (!value) return 2;
        if (option == L"--pidfile") {
            pidFile = *value;
        } else if (option == L"--unset") {
            SetEnvironmentVariableW(value->c_str(), nullptr);
        } else {
            std::size_t equals = value->find(L'=', 1);
            if (equals == std::wstring::npos) return 2;
            SetEnvironmentVariableW(value->substr(0, equals).c_str(),
                                    value->substr(equals + 1).c_str());
        }
    }
    if (argc - next != 2) return 2;
    auto program = hexArgument(argv[next]);
    auto commandLine = hexArgument(argv[next + 1]);
    if (!program || !commandLine) return 2;

    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return fail("CreateJobObjectW");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line buffer.
    std::wstring buffer = *commandLine;
    if (!rig::createProcessRetrying(program->c_str(), buffer.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
        return fail("CreateProcessW");
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    AssignProcessToJobObject(job.get(), process.get());
    if (pidFile && !writePidFile(*pidFile, info.dwProcessId)) {
        TerminateProcess(process.get(), 127);
        return fail("writing the pid file");
    }
    ResumeThread(thread.get());
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return fail("GetExitCodeProcess");
    // A normal end: let what the child started outlive the job.
    limits.BasicLimitInformation.LimitFlags = 0;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return static_cast<int>(code);
}
