// Turns a byte stream into lines for the INI parser: reads fixed blocks through a callback and
// hands out one line per call, without its break characters, in pieces when it does not fit.
#pragma once

#include <cstdint>

// Fills buffer with up to size bytes from stream and stores how many through outCount
// (0 at the end of the stream). Returns 0 or more on success, a negative code on error.
using ReadBlockFn = int32_t (*)(void* stream, int32_t size, uint32_t* outCount, char* buffer);

// A line source for the parser; LineReaderReadLine is one, with a LineReader as context.
using ReadLineFn = int32_t (*)(void* context, char* buffer, int32_t capacity, int32_t* outEnd,
                               int32_t* outComplete, int32_t* outLineNumber);

constexpr int32_t kLineReaderBlockSize = 2084;

struct LineReader {
    void* stream;          // handed to readBlock, never opened or closed here
    ReadBlockFn readBlock; // refills block
    char* block;           // kLineReaderBlockSize bytes, owned
    uint32_t remaining;    // unread bytes left in block
    char* cursor;          // next unread byte in block
    int32_t lineCount;     // lines completed so far
    int32_t lastBreak;     // NUL, LF or CR: the break that ended the last completed line
    // 1 while the last call stopped inside a line; a break that opens the next call then ends
    // that line rather than being taken for the second half of a CR LF / LF CR pair.
    int32_t midLine;
};

LineReader* LineReaderCreate(ReadBlockFn readBlock, void* stream) noexcept;
// Frees the block and then the record; the stream stays open. Null is ignored.
void LineReaderDestroy(LineReader* reader) noexcept;

// ReadBlockFn over a FILE* opened with fopen: -5002 when the stream's error flag is set.
int32_t FileReadBlock(void* stream, int32_t size, uint32_t* outCount, char* buffer) noexcept;

// Reads the next line, or the rest of the current one, into buffer (capacity + 1 bytes).
// Returns the status of the last refill, or 0 when it made none.
int32_t LineReaderReadLine(void* context, char* buffer, int32_t capacity, int32_t* outEnd,
                           int32_t* outComplete, int32_t* outLineNumber) noexcept;
