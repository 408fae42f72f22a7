// INI parser and loaders: turns lines into sections and keys, refuses UTF-16/32 files, skips a
// UTF-8 byte-order mark, and tells a missing file from one that cannot be opened.
#include "ini/IniParser.h"

#include "UniqueHandle.h"
#include "ini/IniAlloc.h"
#include "ini/IniContinuation.h"
#include "ini/IniResult.h"

#include <cstring>
#include <limits>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
constexpr int32_t kInitialBufferSize = 256;

// The parser's four buffers, always of one common size and only ever doubled.
class ParseBuffers {
  public:
    ParseBuffers() = default;
    ParseBuffers(const ParseBuffers&) = delete;
    ParseBuffers& operator=(const ParseBuffers&) = delete;
    ~ParseBuffers() {
        for (char* buffer : buffers_) {
            IniFree(buffer);
        }
    }

    bool Allocate() noexcept {
        for (char*& buffer : buffers_) {
            buffer = static_cast<char*>(IniMalloc(kInitialBufferSize));
            if (buffer == nullptr) {
                return false;
            }
        }
        size_ = kInitialBufferSize;
        return true;
    }

    // Doubles every buffer, keeping contents; a size past int32 counts as out of memory.
    bool Double() noexcept {
        if (size_ > std::numeric_limits<int32_t>::max() / 2) {
            return false;
        }
        const int32_t doubled = size_ * 2;
        for (char*& buffer : buffers_) {
            void* grown = IniRealloc(buffer, static_cast<std::size_t>(doubled));
            if (grown == nullptr) {
                return false;
            }
            buffer = static_cast<char*>(grown);
        }
        size_ = doubled;
        return true;
    }

    int32_t size() const noexcept { return size_; }
    char* line() const noexcept { return buffers_[0]; }
    char* name() const noexcept { return buffers_[1]; }
    char* key() const noexcept { return buffers_[2]; }
    char* value() const noexcept { return buffers_[3]; }

  private:
    char* buffers_[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t size_ = 0;
};

void EmptyDocument(IniFile* doc) noexcept {
    for (int32_t position = ListCount(doc->sections); position >= 1; --position) {
        IniSection* section = nullptr;
        ListRemove(doc->sections, &section, position);
        IniFreeSection(section);
    }
    doc->currentSection = nullptr;
}

// A repeated header reopens its section; a new one is appended.
int32_t HandleSection(IniFile* doc, const char* name, IniSection** openSection) noexcept {
    if (IniSection* found = IniFindSection(doc, name); found != nullptr) {
        *openSection = found;
        return kIniOk;
    }
    IniSection* section = IniSectionCreate(name);
    if (section == nullptr) {
        return kIniOutOfMemory;
    }
    if (ListAppend(doc->sections, &section) == 0) {
        IniFreeSection(section);
        return kIniOutOfMemory;
    }
    *openSection = section;
    return kIniOk;
}

// A repeated key takes the new value and keeps its first name and place.
int32_t HandleKey(IniFile* doc, IniSection* openSection, const char* name,
                  const char* value) noexcept {
    if (openSection == nullptr) {
        return kIniOk; // keys before the first header belong nowhere
    }
    if (IniKeyExists(doc, openSection->name, name) != 0) {
        IniKey* key = IniFindKey(openSection, name);
        char* replacement = IniDupTrimmed(value);
        if (replacement == nullptr) {
            return kIniOutOfMemory;
        }
        IniFree(key->value);
        key->value = replacement;
        IniStripQuotes(key);
        return kIniOk;
    }
    IniKey* key = IniKeyCreate(name, value);
    if (key == nullptr) {
        return kIniOutOfMemory;
    }
    if (ListAppend(openSection->keys, &key) == 0) {
        IniFreeKey(key);
        return kIniOutOfMemory;
    }
    return kIniOk;
}

void CopyRange(char* out, const char* begin, const char* end) noexcept {
    const auto length = static_cast<std::size_t>(end - begin);
    std::memcpy(out, begin, length);
    out[length] = '\0';
}

// Steps back from end over whitespace, never before floor.
const char* TrimBack(const char* floor, const char* end) noexcept {
    while (end > floor && IniIsSpace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    return end;
}

int32_t ClassifyHeader(const char* afterBracket, char* nameBuffer) noexcept {
    const char* q = IniSkipSpace(afterBracket);
    const char* close = std::strchr(q, ']');
    if (close == nullptr) {
        return kIniLineInvalid;
    }
    const char* end = TrimBack(q, close);
    if (end == q) {
        return kIniLineInvalid;
    }
    CopyRange(nameBuffer, q, end);
    return kIniLineSection;
}
} // namespace

int32_t IniClassifyLine(const char* line, char* nameBuffer, char* keyBuffer,
                        char* valueBuffer) noexcept {
    const char* p = IniSkipSpace(line);
    if (*p == ';') {
        return kIniLineComment;
    }
    if (*p == '[') {
        return ClassifyHeader(p + 1, nameBuffer);
    }
    const char* equals = std::strchr(p, '=');
    if (equals == nullptr) {
        return kIniLineInvalid;
    }
    const char* keyEnd = TrimBack(p, equals);
    if (keyEnd == p) {
        return kIniLineInvalid;
    }
    const char* valueBegin = IniSkipSpace(equals + 1);
    const char* valueEnd = TrimBack(equals + 1, valueBegin + std::strlen(valueBegin));
    CopyRange(keyBuffer, p, keyEnd);
    if (valueEnd <= valueBegin) {
        valueBuffer[0] = '\0';
        return kIniLineKeyWithoutValue;
    }
    CopyRange(valueBuffer, valueBegin, valueEnd);
    return kIniLineKey;
}

int32_t IniParse(IniFile* doc, ReadLineFn readLine, void* context) noexcept {
    EmptyDocument(doc);
    ParseBuffers buffers;
    if (!buffers.Allocate()) {
        return kIniOutOfMemory;
    }
    IniSection* openSection = nullptr;
    for (;;) {
        int32_t end = 0;
        int32_t complete = 0;
        int32_t lineNumber = 0;
        int32_t status =
            readLine(context, buffers.line(), buffers.size() - 1, &end, &complete, &lineNumber);
        if (status < 0) {
            return status;
        }
        const bool endBeforeLine = end != 0;
        // A full buffer: double everything and append the rest of the line at the old NUL.
        while (complete == 0 && end == 0) {
            const int32_t oldSize = buffers.size();
            if (!buffers.Double()) {
                return kIniOutOfMemory;
            }
            status = readLine(context, buffers.line() + oldSize - 1, oldSize, &end, &complete,
                              &lineNumber);
            if (status < 0) {
                return status;
            }
        }
        if (endBeforeLine) {
            break;
        }
        buffers.name()[0] = '\0';
        buffers.key()[0] = '\0';
        buffers.value()[0] = '\0';
        int32_t result = kIniOk;
        switch (IniClassifyLine(buffers.line(), buffers.name(), buffers.key(), buffers.value())) {
        case kIniLineSection:
            result = HandleSection(doc, buffers.name(), &openSection);
            break;
        case kIniLineKey:
            result = HandleKey(doc, openSection, buffers.key(), buffers.value());
            break;
        default:
            break;
        }
        if (result != kIniOk) {
            return result;
        }
        if (end != 0) {
            break; // the stream ended the last line instead of a break
        }
    }
    return IniJoinContinuationKeys(doc);
}

int32_t IniLoadStream(IniFile* doc, std::FILE* stream) noexcept {
    unsigned char mark[4] = {0, 0, 0, 0};
    const std::size_t n = std::fread(mark, 1, sizeof(mark), stream);
    if (n == 4 && ((mark[0] == 0xFF && mark[1] == 0xFE && mark[2] == 0x00 && mark[3] == 0x00) ||
                   (mark[0] == 0x00 && mark[1] == 0x00 && mark[2] == 0xFE && mark[3] == 0xFF))) {
        return kIniUnsupportedEncoding;
    }
    const long start = n >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF ? 3 : 0;
    if (n >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
        return kIniUnsupportedEncoding;
    }
    if (const int seek = std::fseek(stream, start, SEEK_SET); seek < 0) {
        return seek;
    }
    LineReader* reader = LineReaderCreate(FileReadBlock, stream);
    if (reader == nullptr) {
        return kIniOutOfMemory;
    }
    const int32_t result = IniParse(doc, LineReaderReadLine, reader);
    LineReaderDestroy(reader);
    return result;
}

namespace {
// Asked only after the open failed: is there anything at all under the path?
bool PathExists(const char* path) noexcept {
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    const unique_hfind search(FindFirstFileA(path, &found));
    return static_cast<bool>(search);
#else
    struct stat info;
    return stat(path, &info) == 0;
#endif
}

// POSIX lets fopen open a folder for reading; like Windows, treat that as an open that failed.
bool IsReadableFile(std::FILE* file) noexcept {
#ifdef _WIN32
    (void)file;
    return true;
#else
    struct stat info;
    return fstat(fileno(file), &info) != 0 || !S_ISDIR(info.st_mode);
#endif
}
} // namespace

int32_t IniLoadFile(IniFile* doc, const char* path) noexcept {
    unique_file file(std::fopen(path, "rb"));
    if (file && !IsReadableFile(file.get())) {
        file.reset();
    }
    if (!file) {
        return PathExists(path) ? kIniOpenFailed : kIniFileMissing;
    }
    return IniLoadStream(doc, file.get());
}
