// The INI reader's heap seam for test and benchmark programs: the library's IniMalloc,
// IniRealloc and IniFree with a failure-injection counter and a byte count, kept per thread.
// Linked as an object of the program, it replaces the library's plain definitions.
#include "ini/IniAlloc.h"

#include <cstdlib>
#include <malloc.h>

namespace {
// Constant-initialised and trivially destructible: no constructor or destructor per thread.
struct HookState {
    std::int64_t allocCount;
    std::int64_t allocFailAt;
    bool trackBytes;
    std::size_t liveBytes;
    std::size_t peakBytes;
};

thread_local HookState tHooks = {0, 0, false, 0, 0};

// Counts one attempt and says whether the test hook wants it to fail.
bool ShouldFail(HookState& hooks) noexcept {
    ++hooks.allocCount;
    return hooks.allocFailAt != 0 && hooks.allocCount == hooks.allocFailAt;
}

std::size_t BlockBytes(void* block) noexcept {
    if (block == nullptr) {
        return 0;
    }
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

void Track(HookState& hooks, std::size_t released, void* taken) noexcept {
    hooks.liveBytes = hooks.liveBytes - released + BlockBytes(taken);
    if (hooks.liveBytes > hooks.peakBytes) {
        hooks.peakBytes = hooks.liveBytes;
    }
}
} // namespace

void* IniMalloc(std::size_t size) noexcept {
    HookState& hooks = tHooks;
    if (ShouldFail(hooks)) {
        return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (hooks.trackBytes) {
        Track(hooks, 0, block);
    }
    return block;
}

void* IniRealloc(void* block, std::size_t size) noexcept {
    HookState& hooks = tHooks;
    if (ShouldFail(hooks)) {
        return nullptr;
    }
    const std::size_t before = hooks.trackBytes ? BlockBytes(block) : 0;
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (hooks.trackBytes && grown != nullptr) {
        Track(hooks, before, grown);
    }
    return grown;
}

void IniFree(void* block) noexcept {
    HookState& hooks = tHooks;
    if (hooks.trackBytes) {
        Track(hooks, BlockBytes(block), nullptr);
    }
    std::free(block);
}

void IniAllocFailAt(std::int64_t failAt) noexcept {
    tHooks.allocCount = 0;
    tHooks.allocFailAt = failAt;
}

std::int64_t IniAllocCount() noexcept {
    return tHooks.allocCount;
}

void IniAllocTrackBytes(bool on) noexcept {
    tHooks.trackBytes = on;
    tHooks.liveBytes = 0;
    tHooks.peakBytes = 0;
}

std::size_t IniAllocPeakBytes() noexcept {
    return tHooks.peakBytes;
}
