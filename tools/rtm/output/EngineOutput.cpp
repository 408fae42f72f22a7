// The diversion swaps descriptor 1 of the C runtime (which rtm and engines built on the same
// runtime share) and the process's standard output handle (which other engines use).
#include "output/EngineOutput.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace {

constexpr int kStandardOutput = 1;

// Points the process's standard output handle at what descriptor 1 now is.
void FollowDescriptor() {
    const intptr_t handle = _get_osfhandle(kStandardOutput);
    if (handle != -1) {
        // The runtime hands the handle back as an integer.
        SetStdHandle(STD_OUTPUT_HANDLE,
                     reinterpret_cast<HANDLE>(handle)); // NOLINT(performance-no-int-to-ptr)
    }
}

} // namespace

EngineOutputDiversion::EngineOutputDiversion() {
    std::fflush(stdout);
    savedDescriptor_ = _dup(kStandardOutput);
    divert();
}

EngineOutputDiversion::~EngineOutputDiversion() {
    restore();
    if (savedDescriptor_ != -1) {
        _close(savedDescriptor_);
    }
}

void EngineOutputDiversion::divert() {
    if (diverted_ || savedDescriptor_ == -1) {
        return;
    }
    std::fflush(stdout);
    if (_dup2(_fileno(stderr), kStandardOutput) == 0) {
        FollowDescriptor();
        diverted_ = true;
    }
}

void EngineOutputDiversion::restore() {
    if (!diverted_) {
        return;
    }
    std::fflush(stdout);
    _dup2(savedDescriptor_, kStandardOutput);
    // Output is compared byte for byte: no CR LF translation, as main set it up.
    _setmode(kStandardOutput, _O_BINARY);
    FollowDescriptor();
    diverted_ = false;
}

void EngineOutputDiversion::writeLine(const char* line) {
    if (!diverted_) {
        std::printf("%s\n", line);
        return;
    }
    const std::size_t length = std::strlen(line);
    _write(savedDescriptor_, line, static_cast<unsigned>(length));
    _write(savedDescriptor_, "\n", 1);
}
