// Owners for Win32 resources: one template, one alias per kind of handle. The
// type records which value means "no handle". reset() keeps GetLastError(), so a
// handle closed on an error path does not hide the error about to be logged.
#pragma once

#include <windows.h>

#include <utility>

template <typename T, auto Close, auto Invalid>
class UniqueAny {
public:
    UniqueAny() = default;
    explicit UniqueAny(T value) : value_(value) {}
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(std::exchange(other.value_, invalid())) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(std::exchange(other.value_, invalid()));
        return *this;
    }
    ~UniqueAny() { reset(); }

    static T invalid() { return reinterpret_cast<T>(Invalid); }
    T get() const { return value_; }
    explicit operator bool() const { return value_ != invalid(); }
    void reset(T value = invalid()) {
        if (value_ != invalid()) {
            const DWORD error = GetLastError();
            Close(value_);
            SetLastError(error);
        }
        value_ = value;
    }
    T release() { return std::exchange(value_, invalid()); }
    // Resets and hands out the address for an out-parameter.
    T* put() {
        reset();
        return &value_;
    }

private:
    T value_ = invalid();
};

inline constexpr intptr_t kNullHandle = 0;
inline constexpr intptr_t kInvalidHandle = -1;

using UniqueFile = UniqueAny<HANDLE, &CloseHandle, kInvalidHandle>;   // CreateFileW
using UniqueHandle = UniqueAny<HANDLE, &CloseHandle, kNullHandle>;    // processes, threads, events
using UniqueFind = UniqueAny<HANDLE, &FindClose, kInvalidHandle>;     // FindFirstFileW
using UniqueKey = UniqueAny<HKEY, &RegCloseKey, kNullHandle>;
using UniqueModule = UniqueAny<HMODULE, &FreeLibrary, kNullHandle>;
using UniqueLocal = UniqueAny<HLOCAL, &LocalFree, kNullHandle>;

// Looks up an optional function by name with the type of its declaration.
#define CVL_PROC_ADDRESS(module, fn) (reinterpret_cast<decltype(&::fn)>(reinterpret_cast<void*>(GetProcAddress((module), #fn))))
