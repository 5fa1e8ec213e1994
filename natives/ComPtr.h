// Owner of a COM interface pointer: Release on leaving scope, query() in place
// of a hand-written QueryInterface. No exceptions: failures come back as the
// HRESULT.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <utility>

template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.pointer_, nullptr));
        return *this;
    }
    ~ComPtr() { reset(); }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    void reset(Interface* pointer = nullptr) {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = pointer;
    }
    // Resets and hands out the address for an out-parameter.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&pointer_);
    }

    // Asks the object for another of its interfaces.
    template <typename Other>
    HRESULT query(REFIID iid, ComPtr<Other>& out) const {
        return pointer_->QueryInterface(iid, out.put());
    }

private:
    Interface* pointer_ = nullptr;
};
