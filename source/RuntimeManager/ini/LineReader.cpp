// Line reader: block refills, line breaks (LF, CR, NUL and the CR LF / LF CR pairs) and lines
// delivered in pieces to a caller whose buffer grows.
#include "ini/LineReader.h"

#include "ini/IniAlloc.h"
#include "ini/IniResult.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr bool IsBreak(unsigned char c) noexcept {
    return c == '\0' || c == '\n' || c == '\r';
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
    const std::size_t got =
        size > 0 ? std::fread(buffer, 1, static_cast<std::size_t>(size), file) : 0;
    *outCount = static_cast<uint32_t>(got);
    return std::ferror(file) != 0 ? kIniReadError : kIniOk;
}

int32_t LineReaderReadLine(void* context, char* buffer, int32_t capacity, int32_t* outEnd,
                           int32_t* outComplete, int32_t* outLineNumber) noexcept {
    auto* reader = static_cast<LineReader*>(context);
    *outComplete = 0;
    *outEnd = 0;
    int32_t stored = 0;
    int32_t status = 0;
    bool first = true;

    while (*outComplete == 0 && stored < capacity) {
        if (reader->remaining == 0) {
            uint32_t got = 0;
            status = reader->readBlock(reader->stream, kLineReaderBlockSize, &got, reader->block);
            if (status < 0) {
                break;
            }
            reader->cursor = reader->block;
            // A callback that claims more than the block holds must not move the cursor past it.
            reader->remaining = got > kLineReaderBlockSize ? kLineReaderBlockSize : got;
            if (reader->remaining == 0) {
                if (stored > 0) {
                    *outComplete = 1; // the last line of a stream needs no break
                } else {
                    *outEnd = 1;
                }
                break;
            }
        }
        const auto c = static_cast<unsigned char>(*reader->cursor);
        if (IsBreak(c)) {
            // A call that opens with a break other than the last one drops it as the second
            // half of CR LF / LF CR. That only holds after a completed line: after a line left
            // unfinished by a full buffer, the break is that line's own and ends it.
            const bool pairHalf = first && reader->midLine == 0 && c != reader->lastBreak;
            if (!pairHalf) {
                reader->lastBreak = c;
                *outComplete = 1;
            }
        } else {
            buffer[stored++] = static_cast<char>(c);
        }
        ++reader->cursor;
        --reader->remaining;
        first = false;
    }

    buffer[stored] = '\0';
    if (*outComplete == 1 || *outEnd == 1) {
        reader->midLine = 0;
    } else if (stored > 0) {
        reader->midLine = 1;
    }
    if (*outComplete == 1) {
        ++reader->lineCount;
    }
    if (status >= 0) {
        *outLineNumber = reader->lineCount;
    }
    return status;
}
