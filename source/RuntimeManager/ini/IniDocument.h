// The INI document: sections holding keys, their constructors and destructors, the string
// helpers of the reader, and lookups by case-insensitive, whitespace-tolerant name.
#pragma once

#include "ini/ItemList.h"

#include <cstdint>

struct IniKey {
    char* name;  // trimmed, owned
    char* value; // trimmed, one pair of surrounding double quotes removed, owned, never null
};

struct IniSection {
    char* name;     // trimmed, owned
    ItemList* keys; // IniKey pointers in order of first appearance, owned
};

struct IniFile {
    ItemList* sections;         // IniSection pointers in order of first appearance, owned
    IniSection* currentSection; // borrowed: the section IniFindSection found last, or null
};

// Whitespace as isspace of the "C" locale; only ASCII letters fold.
constexpr bool IniIsSpace(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

const char* IniSkipSpace(const char* text) noexcept;
char* IniSkipSpace(char* text) noexcept;
char* IniDupString(const char* text) noexcept;
char* IniDupTrimmed(const char* text) noexcept;
// -1, 0 or 1; ignores leading whitespace, trailing whitespace and ASCII letter case.
int32_t IniCompareNames(const char* a, const char* b) noexcept;

IniFile* IniCreate() noexcept;
void IniDestroy(IniFile* doc) noexcept;
IniSection* IniSectionCreate(const char* name) noexcept;
IniKey* IniKeyCreate(const char* name, const char* value) noexcept;
void IniStripQuotes(IniKey* key) noexcept;
void IniFreeKey(IniKey* key) noexcept;
void IniFreeSection(IniSection* section) noexcept;

IniSection* IniFindSection(IniFile* doc, const char* name) noexcept;
IniKey* IniFindKey(const IniSection* section, const char* name) noexcept;
int32_t IniKeyExists(IniFile* doc, const char* sectionName, const char* keyName) noexcept;
// On success *outValue borrows the key's value until the document is destroyed.
int32_t IniGetValue(IniFile* doc, const char* sectionName, const char* keyName,
                    const char** outValue) noexcept;
int32_t IniGetValue(IniFile* doc, const char* sectionName, const char* keyName,
                    char** outValue) noexcept;
