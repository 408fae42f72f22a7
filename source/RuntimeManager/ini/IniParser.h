// Reads INI text into an IniFile: the file and stream loaders with the byte-order-mark check,
// the line-by-line parser and the classification of one line.
#pragma once

#include "ini/IniDocument.h"
#include "ini/LineReader.h"

#include <cstdint>
#include <cstdio>

// Kinds of line returned by IniClassifyLine.
constexpr int32_t kIniLineComment = 0;
constexpr int32_t kIniLineSection = 1;
constexpr int32_t kIniLineKey = 2;
constexpr int32_t kIniLineInvalid = 3;
constexpr int32_t kIniLineKeyWithoutValue = 4;

// Opens path and loads it: 0, or -1, -3, -12, -22 (missing), -5001 (present, unopenable), -5002.
int32_t IniLoadFile(IniFile* doc, const char* path) noexcept;
// Loads a stream open for reading at its first byte; the stream stays open.
int32_t IniLoadStream(IniFile* doc, std::FILE* stream) noexcept;
// Replaces the document's content with what readLine delivers, then joins continuation keys.
int32_t IniParse(IniFile* doc, ReadLineFn readLine, void* context) noexcept;
// IniLoadFile and IniParse for a reader that wants one section: the whole input is read and
// checked alike and gives the same result codes (out of memory aside, which fewer allocations
// make rarer), but only the section whose name compares equal to sectionName is kept, with the
// keys and values it has in the whole document. A null sectionName keeps every section.
int32_t IniLoadFileSection(IniFile* doc, const char* path, const char* sectionName) noexcept;
int32_t IniParseSection(IniFile* doc, ReadLineFn readLine, void* context,
                        const char* sectionName) noexcept;
// Each output buffer must hold at least as many bytes as line with its NUL.
int32_t IniClassifyLine(const char* line, char* nameBuffer, char* keyBuffer,
                        char* valueBuffer) noexcept;
