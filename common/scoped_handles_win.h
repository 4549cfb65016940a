// Owners of the Win32 handles the updater and the hardware library hold:
// each is released once, when its owner goes.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <memory>
#include <type_traits>

// A deleter that hands the handle to the system's one release function for
// its type (GlobalFree, DeleteObject, SetupDiDestroyDeviceInfoList, ...).
template <auto Release>
struct ReleaseWith {
    template <typename Handle>
    void operator()(Handle handle) const
    {
        Release(handle);
    }
};

// A movable global memory block.
using UniqueGlobal = std::unique_ptr<void, ReleaseWith<GlobalFree>>;

// A GDI object (brush, font, bitmap) that is not selected into any context.
template <typename Handle>
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, ReleaseWith<DeleteObject>>;

// A COM interface pointer whose reference this owner holds.
struct ComReleaser {
    void operator()(IUnknown *object) const { object->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComReleaser>;

// A kernel handle (file, event), closed once; INVALID_HANDLE_VALUE and null
// both mean none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle &&other) noexcept : handle_(other.Release()) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        if (this != &other) {
            Reset();
            handle_ = other.Release();
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void Reset()
    {
        if (Valid())
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};
