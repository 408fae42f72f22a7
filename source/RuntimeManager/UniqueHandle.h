// Owning wrappers for the handles the library opens, so every path closes what it opened.
#pragma once

#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#endif

// Owns one handle described by Traits (its type, its invalid value and its close function).
template <typename Traits> class UniqueHandle {
  public:
    using pointer = typename Traits::pointer;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(pointer handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    pointer get() const noexcept { return handle_; }
    // For APIs that return the handle through an out-parameter.
    pointer* put() noexcept {
        reset();
        return &handle_;
    }
    explicit operator bool() const noexcept { return handle_ != Traits::invalid(); }
    pointer release() noexcept {
        pointer handle = handle_;
        handle_ = Traits::invalid();
        return handle;
    }
    void reset(pointer handle = Traits::invalid()) noexcept {
        if (handle_ != Traits::invalid()) {
            Traits::close(handle_);
        }
        handle_ = handle;
    }

  private:
    pointer handle_ = Traits::invalid();
};

struct FileTraits {
    using pointer = std::FILE*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer file) noexcept { std::fclose(file); }
};
using unique_file = UniqueHandle<FileTraits>;

#ifdef _WIN32
struct HKeyTraits {
    using pointer = HKEY;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer key) noexcept { RegCloseKey(key); }
};
using unique_hkey = UniqueHandle<HKeyTraits>;

struct FindHandleTraits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer find) noexcept { FindClose(find); }
};
using unique_hfind = UniqueHandle<FindHandleTraits>;

// Kernel object handles (pipes, processes, threads), closed with CloseHandle.
struct KernelHandleTraits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};
using unique_handle = UniqueHandle<KernelHandleTraits>;

// File handles from CreateFileA, whose failure value is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};
using unique_hfile = UniqueHandle<FileHandleTraits>;

// A module reference that the code owns until it hands it on with release().
struct ModuleTraits {
    using pointer = HMODULE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer module) noexcept { FreeLibrary(module); }
};
using unique_hmodule = UniqueHandle<ModuleTraits>;
#endif
