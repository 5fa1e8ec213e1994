// Owners for COM resources of the natives: an interface pointer released when
// it leaves scope, and a string the shell allocated (CoTaskMemFree of ole32,
// bound at first use).
#pragma once

#include <windows.h>

#include <objbase.h>

#include <utility>

#include "LateBound.h"

template <typename T>
class ComOwner {
public:
    ComOwner() = default;
    ComOwner(const ComOwner&) = delete;
    ComOwner& operator=(const ComOwner&) = delete;
    ~ComOwner() { reset(); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    void reset() {
        if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
    }
    // Resets and hands out the address for an out-parameter.
    T** put() {
        reset();
        return &ptr_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // Asks for another interface of the same object; the result is empty when
    // the object does not have it.
    template <typename U>
    HRESULT query(ComOwner<U>& out) const {
        return ptr_->QueryInterface(__uuidof(U), out.putVoid());
    }

private:
    T* ptr_ = nullptr;
};

// A UTF-16 string allocated by COM or the shell.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { lateBound::CoTaskMemFree(text_); }
    const wchar_t* get() const { return text_; }
    wchar_t** put() {
        lateBound::CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }

private:
    wchar_t* text_ = nullptr;
};
