// Natives of Win32CommunicationBackend: a point-to-point channel between two
// installer processes over a local named pipe, carrying length-prefixed data
// blocks (DataBlock.h), and two process queries. Handles travel as long; -1 is
// no handle, and every native given -1 does nothing and returns its failure
// value.
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <string>

#include "DataBlock.h"
#include "base/Handles.h"
#include "base/ObjectSecurity.h"
#include "JniHelpers.h"
#include "base/WinText.h"

namespace {

constexpr jlong kNoHandle = -1;
constexpr DWORD kPipeBufferSize = 0x10000;
constexpr int kMaxConnectFailures = 600;
constexpr int kMaxOpenFailures = 200;
constexpr DWORD kRetryPauseMs = 500;
constexpr DWORD kFirstPipeWaitMs = 300000;
constexpr DWORD kRetryPipeWaitMs = 1000;

HANDLE toHandle(jlong value) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value)); }
jlong fromHandle(HANDLE handle) { return static_cast<jlong>(reinterpret_cast<intptr_t>(handle)); }

// Reads exactly size bytes in as many ReadFile calls as the pipe needs. A
// successful read of nothing counts as a failure, so a pipe that delivers
// nothing cannot keep the loop going.
bool readFully(HANDLE pipe, uint8_t* data, size_t size) {
    size_t total = 0;
    while (total < size) {
        DWORD got = 0;
        const size_t missing = size - total;
        const DWORD ask = missing > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(missing);
        if (!ReadFile(pipe, data + total, ask, &got, nullptr) || got == 0) return false;
        total += got;
    }
    return true;
}

bool writeFully(HANDLE pipe, const uint8_t* data, size_t size) {
    size_t total = 0;
    while (total < size) {
        DWORD put = 0;
        const size_t missing = size - total;
        const DWORD ask = missing > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(missing);
        if (!WriteFile(pipe, data + total, ask, &put, nullptr) || put == 0) return false;
        total += put;
    }
    return true;
}

// A block of up to kDirectReadLimit bytes: read straight into the Java array.
jbyteArray readDirect(JNIEnv* env, HANDLE pipe, jint length) {
    LocalRef<jbyteArray> array(env, env->NewByteArray(length));
    if (!array) return nullptr;
    if (length == 0) return array.release();
    ArrayElements<jbyte> elements(env, array.get(), ReleaseMode::CopyBack);
    if (elements.get() == nullptr) return nullptr;
    if (!readFully(pipe, reinterpret_cast<uint8_t*>(elements.get()), static_cast<size_t>(length))) return nullptr;
    return array.release();
}

// A longer block: collected as it arrives, and the Java array made once the
// data is all there, so that a length alone allocates nothing large.
jbyteArray readCollected(JNIEnv* env, HANDLE pipe, jint length) {
    datablock::BlockBuffer buffer(length);
    for (std::span<uint8_t> space = buffer.space(); !space.empty(); space = buffer.space()) {
        DWORD got = 0;
        const DWORD ask = space.size() > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(space.size());
        if (!ReadFile(pipe, space.data(), ask, &got, nullptr) || got == 0) return nullptr;
        buffer.commit(got);
    }
    const jbyteArray array = env->NewByteArray(length);
    if (array == nullptr) return nullptr;
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(buffer.data()));
    return array;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_getInvalidHandle0(
    JNIEnv*, jclass) {
    return kNoHandle;
}

JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_createListener0(
    JNIEnv* env, jclass, jstring name) {
    const WideText pipeName = toWideString(env, name);
    // Full control for the owner a new object of this process gets by default
    // (which the default descriptor grants as well), SYSTEM and the
    // Administrators; the default's read access for Everyone and the anonymous
    // account is left out, so another user cannot take the one instance first.
    OwnSideSecurity security(TokenOwner);
    if (security.attributes() == nullptr) return kNoHandle;
    // The first instance only: a pipe of this name made by another process
    // beforehand would otherwise receive the peer's connection.
    const HANDLE pipe = CreateNamedPipeW(pipeName.get(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         1, kPipeBufferSize, kPipeBufferSize, 0, security.attributes());
    return pipe == INVALID_HANDLE_VALUE ? kNoHandle : fromHandle(pipe);
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_connectNamedPipe0(
    JNIEnv*, jclass, jlong handle) {
    if (handle == kNoHandle) return JNI_FALSE;
    int failures = 0;
    for (;;) {
        if (ConnectNamedPipe(toHandle(handle), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) return JNI_TRUE;
        const DWORD error = GetLastError();
        // A client that opened and closed the pipe before this call leaves it
        // closing (ERROR_NO_DATA) until it is disconnected; disconnected, it
        // listens again at once. Such a client is no failure of the server,
        // so any number of them cannot use up its tries.
        if (error == ERROR_NO_DATA && DisconnectNamedPipe(toHandle(handle))) continue;
        if (++failures > kMaxConnectFailures) {
            std::printf("could not connect named pipe %d\n", static_cast<int>(error));
            std::fflush(stdout);
            return JNI_FALSE;
        }
        Sleep(kRetryPauseMs);
    }
}

JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_connectClient0(
    JNIEnv* env, jclass, jstring name) {
    const WideText pipeName = toWideString(env, name);
    // Without a name there is no pipe to wait for.
    if (pipeName.get() == nullptr) return 0;
    WaitNamedPipeW(pipeName.get(), kFirstPipeWaitMs);
    int failures = 0;
    for (;;) {
        // Identification only: a server that is not the peer cannot act as
        // this process.
        const HANDLE pipe = CreateFileW(pipeName.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return fromHandle(pipe);
        if (++failures > kMaxOpenFailures) {
            const DWORD error = GetLastError();
            const std::string name = toCodePageText(GetACP(), pipeName.text(), "?", nullptr);
            std::printf("could not open file %d %s\n", static_cast<int>(error), name.c_str());
            std::fflush(stdout);
            return 0;
        }
        Sleep(kRetryPauseMs);
        WaitNamedPipeW(pipeName.get(), kRetryPipeWaitMs);
    }
}

JNIEXPORT jbyteArray JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_readDataBlock0(
    JNIEnv* env, jclass, jlong handle) {
    if (handle == kNoHandle) return nullptr;
    const HANDLE pipe = toHandle(handle);
    std::array<uint8_t, datablock::kLengthSize> header{};
    DWORD got = 0;
    if (!ReadFile(pipe, header.data(), static_cast<DWORD>(header.size()), &got, nullptr) || got < header.size())
        return nullptr;
    const std::optional<int32_t> length = datablock::decodeLength(header);
    if (!length) return nullptr;
    return *length <= datablock::kDirectReadLimit ? readDirect(env, pipe, *length) : readCollected(env, pipe, *length);
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_writeDataBlock0(
    JNIEnv* env, jclass, jlong handle, jbyteArray data) {
    if (handle == kNoHandle || data == nullptr) return JNI_FALSE;
    const HANDLE pipe = toHandle(handle);
    const jsize length = env->GetArrayLength(data);
    const auto header = datablock::encodeLength(length);
    DWORD put = 0;
    if (!WriteFile(pipe, header.data(), static_cast<DWORD>(header.size()), &put, nullptr) || put < header.size())
        return JNI_FALSE;
    if (length > 0) {
        const ArrayElements<jbyte> elements(env, data, ReleaseMode::Abort);
        if (elements.get() == nullptr) return JNI_FALSE;
        if (!writeFully(pipe, reinterpret_cast<const uint8_t*>(elements.get()), static_cast<size_t>(length)))
            return JNI_FALSE;
    }
    FlushFileBuffers(pipe);
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_disconnectNamedPipe0(
    JNIEnv*, jclass, jlong handle) {
    if (handle != kNoHandle) DisconnectNamedPipe(toHandle(handle));
}

JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_closeHandle0(
    JNIEnv*, jclass, jlong handle) {
    if (handle != kNoHandle) CloseHandle(toHandle(handle));
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_isProcessAlive0(
    JNIEnv*, jclass, jint processId) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
    // A process that exists but may not be queried is alive.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? JNI_TRUE : JNI_FALSE;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return JNI_FALSE;
    return code == STILL_ACTIVE ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_getCurrentProcessId0(
    JNIEnv*, jclass) {
    return static_cast<jint>(GetCurrentProcessId());
}

}  // extern "C"
