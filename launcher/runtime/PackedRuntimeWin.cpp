// Windows layer of the packed-jar unpacking: the directory search, the
// unpacker process and the removal of the packed files.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "overlay/ConfigIds.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "runtime/PackedRuntime.h"
#include "base/Paths.h"

void unpackPackedRuntime(const std::string& runtime) {
    bool announced = false;
    unpackPackedJars(runtime, "lib", announced);
    unpackPackedJars(runtime, "lib\\ext", announced);
    if (announced) logMessage(L"Unpacking JRE done");
}

void unpackPackedJars(const std::string& runtime, const std::string& subdirectory, bool& announced) {
    const std::string directory = runtime + "\\" + subdirectory;
    // The names are taken first: each unpacker run adds a jar to the directory
    // and removes a packed file, which a search still open could report or miss.
    std::vector<std::string> names;
    {
        WIN32_FIND_DATAA data;
        UniqueFind find(FindFirstFileA((directory + "\\*.jar.pack").c_str(), &data));
        if (!find) return;
        do
            if (packed::isPackedJarName(data.cFileName)) names.emplace_back(data.cFileName);
        while (FindNextFileA(find.get(), &data));
    }
    for (const std::string& name : names) {
        const std::string jar = directory + "\\" + packed::jarOfPacked(name);
        logMessage(L"checking %S", jar.c_str());
        if (pathExists(jar)) continue;
        if (!announced) {
            logMessage(L"Unpacking JRE");
            std::fputs("Preparing JRE ...\n", stdout);
            std::fflush(stdout);
            announced = true;
        }
        runUnpack200(runtime, jar + ".pack");
    }
}

void runUnpack200(const std::string& runtime, const std::string& packedPath) {
    const std::string jar = packed::jarOfPacked(packedPath);
    if (!pathExists(packedPath)) {
        logMessage(L"pack path doesn't exists");
        return;
    }
    const std::string unpacker = packed::unpackerPath(runtime);
    const std::string arguments = packed::unpackerArguments(packedPath, jar);
    logMessage(L"%S", unpacker.c_str());
    logMessage(L"%S", arguments.c_str());

    // The program's own name leads the command line, so that the unpacker finds
    // "-r" and the two paths as its arguments and not as its program name.
    std::string commandLine = "\"" + unpacker + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(unpacker.c_str(), commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &info)) {
        logMessage(L"could not create unpack process");
        fatalMessage(ConfigId::messageInternalError, "20");
    }
    const UniqueHandle process(info.hProcess);
    const UniqueHandle thread(info.hThread);
    logMessage(L"waiting for unpack200 to finish");
    WaitForSingleObject(process.get(), INFINITE);
    logMessage(L"unpack done");

    if (!DeleteFileA(packedPath.c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            logMessage(L"could not delete packed file (error %d)", static_cast<int>(error));
    }
}
