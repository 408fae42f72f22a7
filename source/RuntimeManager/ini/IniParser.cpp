// INI parser and loaders: turns lines into sections and keys, refuses UTF-16/32 files, skips a
// UTF-8 byte-order mark, and tells a missing file from one that cannot be opened.
#include "ini/IniParser.h"

#include "UniqueHandle.h"
#include "ini/IniAlloc.h"
#include "ini/IniBuilder.h"
#include "ini/IniContinuation.h"
#include "ini/IniResult.h"

#include <cstring>
#include <limits>

#include <cerrno>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
constexpr int32_t kInitialBufferSize = 256;

// The parser's line buffer, only ever doubled. Lines are cut into their parts in place, so it
// is the only buffer a parse needs.
class LineBuffer {
  public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { IniFree(line_); }

    bool Allocate() noexcept {
        line_ = static_cast<char*>(IniMalloc(kInitialBufferSize));
        size_ = line_ == nullptr ? 0 : kInitialBufferSize;
        return line_ != nullptr;
    }

    // Doubles the buffer, keeping its contents; a size past int32 counts as out of memory.
    bool Double() noexcept {
        if (size_ > std::numeric_limits<int32_t>::max() / 2) {
            return false;
        }
        const int32_t doubled = size_ * 2;
        void* grown = IniRealloc(line_, static_cast<std::size_t>(doubled));
        if (grown == nullptr) {
            return false;
        }
        line_ = static_cast<char*>(grown);
        size_ = doubled;
        return true;
    }

    int32_t size() const noexcept { return size_; }
    char* line() const noexcept { return line_; }

  private:
    char* line_ = nullptr;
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

// What carries from line to line: the open section, the one section to keep when the load
// keeps only one, and the carver the records come from. The carver lets go of its block when
// the parse ends, however it ends.
struct ParseState {
    ParseState() = default;
    ParseState(const ParseState&) = delete;
    ParseState& operator=(const ParseState&) = delete;
    ~ParseState() { IniSlabCarverEnd(&carver); }

    IniSection* open = nullptr;
    const char* onlySection = nullptr;
    IniSlabCarver carver;
};

// A repeated header reopens its section; a new one is appended. The header of a section that
// is not kept closes the open section, so that its key lines are dropped.
int32_t HandleSection(IniFile* doc, const char* name, std::size_t nameLength,
                      ParseState* state) noexcept {
    if (state->onlySection != nullptr && !IniNamesEqual(state->onlySection, name)) {
        state->open = nullptr;
        return kIniOk;
    }
    // One hash serves the index's lookup and the append; a short list has no index.
    const uint32_t hash = IniAppendNeedsHash(doc->sections, doc->sectionIndex)
                              ? IniNameHashTrimmed(name, nameLength)
                              : 0;
    if (IniSection* found = IniFindSectionHashed(doc, name, hash); found != nullptr) {
        state->open = found;
        return kIniOk;
    }
    IniSection* section = IniMakeSection(name, nameLength, &state->carver);
    if (section == nullptr) {
        return kIniOutOfMemory;
    }
    if (IniAppendSection(doc, section, hash) == 0) {
        IniFreeSection(section);
        return kIniOutOfMemory;
    }
    state->open = section;
    return kIniOk;
}

// Where the parts of one classified line lie inside it: the section name of a header, or the
// key name and the value of a key line, each already trimmed.
struct LineParts {
    int32_t kind = kIniLineInvalid;
    const char* name = nullptr;
    std::size_t nameLength = 0;
    const char* value = nullptr;
    std::size_t valueLength = 0;
};

// Steps back from end over whitespace, never before floor.
const char* TrimBack(const char* floor, const char* end) noexcept {
    while (end > floor && IniIsSpace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    return end;
}

LineParts ClassifyHeader(const char* afterBracket) noexcept {
    LineParts parts;
    const char* q = IniSkipSpace(afterBracket);
    const char* close = std::strchr(q, ']');
    if (close == nullptr) {
        return parts;
    }
    const char* end = TrimBack(q, close);
    if (end == q) {
        return parts;
    }
    parts.kind = kIniLineSection;
    parts.name = q;
    parts.nameLength = static_cast<std::size_t>(end - q);
    return parts;
}

// The line grammar, finding the parts without copying them anywhere.
LineParts ClassifyParts(const char* line) noexcept {
    LineParts parts;
    const char* p = IniSkipSpace(line);
    if (*p == ';') {
        parts.kind = kIniLineComment;
        return parts;
    }
    if (*p == '[') {
        return ClassifyHeader(p + 1);
    }
    const char* equals = std::strchr(p, '=');
    if (equals == nullptr) {
        return parts;
    }
    const char* keyEnd = TrimBack(p, equals);
    if (keyEnd == p) {
        return parts;
    }
    const char* valueBegin = IniSkipSpace(equals + 1);
    const char* valueEnd = TrimBack(equals + 1, valueBegin + std::strlen(valueBegin));
    parts.name = p;
    parts.nameLength = static_cast<std::size_t>(keyEnd - p);
    parts.value = valueBegin;
    parts.valueLength = valueEnd > valueBegin ? static_cast<std::size_t>(valueEnd - valueBegin) : 0;
    parts.kind = parts.valueLength == 0 ? kIniLineKeyWithoutValue : kIniLineKey;
    return parts;
}

void CopyRange(char* out, const char* begin, std::size_t length) noexcept {
    std::memcpy(out, begin, length);
    out[length] = '\0';
}

// A repeated key takes the new value and keeps its first name and place. keyName is the
// key's part of the line, terminated.
int32_t HandleKey(IniFile* doc, IniSection* openSection, const char* keyName,
                  const LineParts& parts, IniSlabCarver* carver) noexcept {
    if (openSection == nullptr) {
        return kIniOk; // keys before the first header belong nowhere
    }
    // Looking the open section up by its name, as an existence test does, finds that section
    // (names are unique) and leaves it remembered: do just that.
    doc->currentSection = openSection;
    // The hash serves the index's lookup and the append; a short section has no index.
    const uint32_t hash = IniAppendNeedsHash(openSection->keys, openSection->keyIndex)
                              ? IniNameHashTrimmed(parts.name, parts.nameLength)
                              : 0;
    if (IniKey* key = IniFindKeyHashed(openSection, keyName, hash); key != nullptr) {
        return IniReplaceValue(key, parts.value, parts.valueLength) != 0 ? kIniOk : kIniOutOfMemory;
    }
    IniKey* key = IniMakeKey(parts.name, parts.nameLength, parts.value, parts.valueLength, carver);
    if (key == nullptr) {
        return kIniOutOfMemory;
    }
    if (IniAppendKey(openSection, key, hash) == 0) {
        IniFreeKey(key);
        return kIniOutOfMemory;
    }
    return kIniOk;
}

// Handles one line held in the parser's line buffer, which it may cut into its parts.
int32_t HandleLine(IniFile* doc, char* line, ParseState* state) noexcept {
    const LineParts parts = ClassifyParts(line);
    switch (parts.kind) {
    case kIniLineSection: {
        char* name = line + (parts.name - line);
        name[parts.nameLength] = '\0';
        return HandleSection(doc, name, parts.nameLength, state);
    }
    case kIniLineKey: {
        char* keyName = line + (parts.name - line);
        keyName[parts.nameLength] = '\0'; // at or before the "=", so the value stays whole
        return HandleKey(doc, state->open, keyName, parts, &state->carver);
    }
    default:
        return kIniOk;
    }
}
} // namespace

int32_t IniClassifyLine(const char* line, char* nameBuffer, char* keyBuffer,
                        char* valueBuffer) noexcept {
    const LineParts parts = ClassifyParts(line);
    switch (parts.kind) {
    case kIniLineSection:
        CopyRange(nameBuffer, parts.name, parts.nameLength);
        break;
    case kIniLineKey:
    case kIniLineKeyWithoutValue:
        CopyRange(keyBuffer, parts.name, parts.nameLength);
        CopyRange(valueBuffer, parts.value, parts.valueLength);
        break;
    default:
        break;
    }
    return parts.kind;
}

namespace {
int32_t Parse(IniFile* doc, ReadLineFn readLine, void* context, const char* onlySection) noexcept {
    EmptyDocument(doc);
    LineBuffer buffer;
    if (!buffer.Allocate()) {
        return kIniOutOfMemory;
    }
    ParseState state;
    state.onlySection = onlySection;
    for (;;) {
        int32_t end = 0;
        int32_t complete = 0;
        int32_t lineNumber = 0;
        int32_t status =
            readLine(context, buffer.line(), buffer.size() - 1, &end, &complete, &lineNumber);
        if (status < 0) {
            return status;
        }
        const bool endBeforeLine = end != 0;
        // A full buffer: double everything and append the rest of the line at the old NUL.
        while (complete == 0 && end == 0) {
            const int32_t oldSize = buffer.size();
            if (!buffer.Double()) {
                return kIniOutOfMemory;
            }
            status = readLine(context, buffer.line() + oldSize - 1, oldSize, &end, &complete,
                              &lineNumber);
            if (status < 0) {
                return status;
            }
        }
        if (endBeforeLine) {
            break;
        }
        if (const int32_t result = HandleLine(doc, buffer.line(), &state); result != kIniOk) {
            return result;
        }
        if (end != 0) {
            break; // the stream ended the last line instead of a break
        }
    }
    return IniJoinContinuationKeys(doc);
}

// POSIX lets fopen open a folder for reading, and the first read of it then fails with EISDIR;
// on Windows the open itself fails. Asked right after that first read.
bool FirstReadFoundFolder(std::FILE* stream) noexcept {
#ifdef _WIN32
    (void)stream;
    return false;
#else
    return std::ferror(stream) != 0 && errno == EISDIR;
#endif
}

// openedHere: the stream is a file that LoadFile opened, and a folder there counts as a file
// that cannot be opened.
int32_t LoadStream(IniFile* doc, std::FILE* stream, const char* onlySection,
                   bool openedHere) noexcept {
    unsigned char mark[4] = {0, 0, 0, 0};
    errno = 0;
    const std::size_t n = std::fread(mark, 1, sizeof(mark), stream);
    if (openedHere && n == 0 && FirstReadFoundFolder(stream)) {
        return kIniOpenFailed;
    }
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
    const int32_t result = Parse(doc, LineReaderReadLine, reader, onlySection);
    LineReaderDestroy(reader);
    return result;
}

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

int32_t LoadFile(IniFile* doc, const char* path, const char* onlySection) noexcept {
    unique_file file(std::fopen(path, "rb"));
    if (!file) {
        return PathExists(path) ? kIniOpenFailed : kIniFileMissing;
    }
    // The line reader reads in blocks of its own, so a stream buffer would only copy the bytes
    // once more; without one the mark check reads its four bytes alone, where a buffered
    // stream reads a whole buffer that the repositioning then throws away and reads again.
    (void)std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return LoadStream(doc, file.get(), onlySection, true);
}
} // namespace

int32_t IniParse(IniFile* doc, ReadLineFn readLine, void* context) noexcept {
    return Parse(doc, readLine, context, nullptr);
}

int32_t IniParseSection(IniFile* doc, ReadLineFn readLine, void* context,
                        const char* sectionName) noexcept {
    return Parse(doc, readLine, context, sectionName);
}

int32_t IniLoadStream(IniFile* doc, std::FILE* stream) noexcept {
    return LoadStream(doc, stream, nullptr, false);
}

int32_t IniLoadFile(IniFile* doc, const char* path) noexcept {
    return LoadFile(doc, path, nullptr);
}

int32_t IniLoadFileSection(IniFile* doc, const char* path, const char* sectionName) noexcept {
    return LoadFile(doc, path, sectionName);
}
