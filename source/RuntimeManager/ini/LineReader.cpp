// Line reader: block refills, line breaks (LF, CR, NUL and the CR LF / LF CR pairs) and lines
// delivered in pieces to a caller whose buffer grows.
#include "ini/LineReader.h"

#include "ini/IniAlloc.h"
#include "ini/IniResult.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
constexpr bool IsBreak(unsigned char c) noexcept {
    return c == '\0' || c == '\n' || c == '\r';
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// High bit set in the lowest byte of x that is zero; bits above it may be set falsely.
constexpr std::uint64_t ZeroBytes(std::uint64_t x) noexcept {
    return (x - kOnes) & ~x & (kOnes * 0x80);
}

// High bit set in the lowest byte of x that is below 0x0E (every break is); bits above it may be
// set falsely. Most words of text have none, and need no closer look.
constexpr std::uint64_t LowBytes(std::uint64_t x) noexcept {
    return (x - kOnes * 0x0E) & ~x & (kOnes * 0x80);
}

// Length of the run of text at the start of [begin, begin + size) before its first break,
// eight bytes at a time (the lowest flagged byte of a word is exact, the words little-endian).
std::size_t TextRunLength(const char* begin, std::size_t size) noexcept {
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, begin + at, sizeof(word));
        if (LowBytes(word) == 0) {
            continue;
        }
        const std::uint64_t breaks =
            ZeroBytes(word) | ZeroBytes(word ^ (kOnes * '\n')) | ZeroBytes(word ^ (kOnes * '\r'));
        if (breaks != 0) {
            return at + static_cast<std::size_t>(__builtin_ctzll(breaks)) / 8;
        }
    }
    while (at < size && !IsBreak(static_cast<unsigned char>(begin[at]))) {
        ++at;
    }
    return at;
}
} // namespace

LineReader* LineReaderCreate(ReadBlockFn readBlock, void* stream) noexcept {
    auto* reader = static_cast<LineReader*>(IniMalloc(sizeof(LineReader)));
    if (reader == nullptr) {
        return nullptr;
    }
    std::memset(reader, 0, sizeof(LineReader));
    reader->block = static_cast<char*>(IniMalloc(kLineReaderBlockSize));
    if (reader->block == nullptr) {
        IniFree(reader);
        return nullptr;
    }
    reader->stream = stream;
    reader->readBlock = readBlock;
    reader->cursor = reader->block;
    return reader;
}

void LineReaderDestroy(LineReader* reader) noexcept {
    if (reader == nullptr) {
        return;
    }
    IniFree(reader->block);
    IniFree(reader);
}

int32_t FileReadBlock(void* stream, int32_t size, uint32_t* outCount, char* buffer) noexcept {
    auto* file = static_cast<std::FILE*>(stream);
    // A stream that has reached its end gives nothing more, as the C library defines it; asking
    // feof first spares the system call that some C libraries would still make to learn that.
    const std::size_t got = size > 0 && std::feof(file) == 0
                                ? std::fread(buffer, 1, static_cast<std::size_t>(size), file)
                                : 0;
    *outCount = static_cast<uint32_t>(got);
    return std::ferror(file) != 0 ? kIniReadError : kIniOk;
}

int32_t LineReaderReadLine(void* context, char* buffer, int32_t capacity, int32_t* outEnd,
                           int32_t* outComplete, int32_t* outLineNumber) noexcept {
    auto* reader = static_cast<LineReader*>(context);
    // The reader's cursor and count are worked on in locals and stored back once: every store
    // into the caller's buffer could otherwise change the record, as far as the compiler knows.
    char* cursor = reader->cursor;
    uint32_t remaining = reader->remaining;
    bool complete = false;
    bool end = false;
    int32_t stored = 0;
    int32_t status = 0;
    bool first = true;

    while (!complete && stored < capacity) {
        if (remaining == 0) {
            uint32_t got = 0;
            status = reader->readBlock(reader->stream, kLineReaderBlockSize, &got, reader->block);
            if (status < 0) {
                break;
            }
            cursor = reader->block;
            // A callback that claims more than the block holds must not move the cursor past it.
            remaining = got > kLineReaderBlockSize ? kLineReaderBlockSize : got;
            // cppcheck-suppress knownConditionTrueFalse ; the callback stored the count in got
            if (remaining == 0) {
                // The last line of a stream needs no break.
                complete = stored > 0;
                end = stored == 0;
                break;
            }
        }
        const auto c = static_cast<unsigned char>(*cursor);
        if (IsBreak(c)) {
            // A call that opens with a break other than the last one drops it as the second
            // half of CR LF / LF CR. That only holds after a completed line: after a line left
            // unfinished by a full buffer, the break is that line's own and ends it.
            const bool pairHalf = first && reader->midLine == 0 && c != reader->lastBreak;
            if (!pairHalf) {
                reader->lastBreak = c;
                complete = true;
            }
            ++cursor;
            --remaining;
        } else {
            // Text up to the next break, the end of the block or the end of the room, at once.
            std::size_t run = TextRunLength(cursor, remaining);
            run = std::min(run, static_cast<std::size_t>(capacity - stored));
            std::memcpy(buffer + stored, cursor, run);
            stored += static_cast<int32_t>(run);
            cursor += run;
            remaining -= static_cast<uint32_t>(run);
            // A run that stopped inside the block and the room stopped at a break, which ends
            // the line (only a call's first byte can be half of a pair): take it at once.
            if (remaining > 0 && stored < capacity) {
                reader->lastBreak = static_cast<unsigned char>(*cursor);
                complete = true;
                ++cursor;
                --remaining;
            }
        }
        first = false;
    }

    reader->cursor = cursor;
    reader->remaining = remaining;
    buffer[stored] = '\0';
    *outComplete = complete ? 1 : 0;
    *outEnd = end ? 1 : 0;
    if (complete || end) {
        reader->midLine = 0;
    } else if (stored > 0) {
        reader->midLine = 1;
    }
    if (complete) {
        ++reader->lineCount;
    }
    if (status >= 0) {
        *outLineNumber = reader->lineCount;
    }
    return status;
}
