// The reference the INI reader is checked against: the plain reader that scans lists for
// every lookup, built only from the record functions, ListAppend and ListFind, and the line
// grammar. The library's reader must give the same documents and find the same records.
#pragma once

#include "ini/IniContinuation.h"
#include "ini/IniDocument.h"
#include "ini/IniParser.h"
#include "ini/LineReader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace inireference {

template <typename Record> Record* RecordAt(const ItemList* list, int32_t position) {
    Record* record = nullptr;
    ListGet(list, &record, position);
    return record;
}

template <typename Record> int32_t CompareWithName(const void* probe, const void* itemAddress) {
    Record* record = nullptr;
    std::memcpy(&record, itemAddress, sizeof(record));
    return IniCompareNames(static_cast<const char*>(probe), record->name);
}

// Positions by a scan from the first item; 0 when nothing compares equal.
inline int32_t LinearFindSection(const IniFile* doc, const char* name) {
    return ListFind(doc->sections, name, CompareWithName<IniSection>);
}

inline int32_t LinearFindKey(const IniSection* section, const char* name) {
    return ListFind(section->keys, name, CompareWithName<IniKey>);
}

// The parse, step by step as the format defines it, with a scan for every header and key line.
inline int32_t ReferenceParse(IniFile* doc, ReadLineFn readLine, void* context) {
    std::size_t size = 256;
    std::vector<char> line(size);
    std::vector<char> name(size);
    std::vector<char> key(size);
    std::vector<char> value(size);
    IniSection* open = nullptr;
    for (;;) {
        int32_t end = 0;
        int32_t complete = 0;
        int32_t number = 0;
        int32_t status = readLine(context, line.data(), static_cast<int32_t>(size - 1), &end,
                                  &complete, &number);
        if (status < 0) {
            return status;
        }
        const bool endFirst = end != 0;
        while (complete == 0 && end == 0) {
            const std::size_t old = size;
            size *= 2;
            line.resize(size);
            name.resize(size);
            key.resize(size);
            value.resize(size);
            status = readLine(context, line.data() + old - 1, static_cast<int32_t>(old), &end,
                              &complete, &number);
            if (status < 0) {
                return status;
            }
        }
        if (endFirst) {
            break;
        }
        name[0] = key[0] = value[0] = '\0';
        const int32_t kind = IniClassifyLine(line.data(), name.data(), key.data(), value.data());
        if (kind == kIniLineSection) {
            const int32_t found = LinearFindSection(doc, name.data());
            if (found != 0) {
                open = RecordAt<IniSection>(doc->sections, found);
            } else {
                IniSection* section = IniSectionCreate(name.data());
                if (section == nullptr || ListAppend(doc->sections, &section) == 0) {
                    IniFreeSection(section);
                    return -12;
                }
                open = section;
            }
        } else if (kind == kIniLineKey && open != nullptr) {
            const int32_t found = LinearFindKey(open, key.data());
            if (found != 0) {
                IniKey* existing = RecordAt<IniKey>(open->keys, found);
                char* replacement = IniDupTrimmed(value.data());
                if (replacement == nullptr) {
                    return -12;
                }
                IniKeySetValue(existing, replacement);
                IniStripQuotes(existing);
            } else {
                IniKey* created = IniKeyCreate(key.data(), value.data());
                if (created == nullptr || ListAppend(open->keys, &created) == 0) {
                    IniFreeKey(created);
                    return -12;
                }
            }
        }
        if (end != 0) {
            break;
        }
    }
    return IniJoinContinuationKeys(doc);
}

// Names to look up: each name of the document as written, in other letter case, with
// whitespace around it, one byte shorter and one byte longer.
inline std::vector<std::string> ProbeVariants(const char* name) {
    std::string upper(name);
    std::string lower(name);
    for (char& c : upper) {
        c = static_cast<char>(IniFoldCase(static_cast<unsigned char>(c)));
    }
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::vector<std::string> probes = {
        name, upper, lower, " \t" + lower + "\t ", upper + " ", std::string(name) + "x"};
    if (!upper.empty()) {
        probes.push_back(upper.substr(0, upper.size() - 1));
    }
    return probes;
}

// The first mismatch between the indexed lookups of doc and scans of the same records, or
// an empty text. Each section is asked for the variants of its own key names, of the next
// section's and of extraProbes. Lookups through the index also move currentSection.
inline std::string CompareLookups(IniFile* doc, const std::vector<std::string>& extraProbes) {
    const int32_t sections = ListCount(doc->sections);
    std::vector<std::vector<std::string>> keyProbes(static_cast<std::size_t>(sections) + 1);
    std::vector<std::string> sectionProbes = extraProbes;
    for (int32_t s = 1; s <= sections; ++s) {
        const auto* section = RecordAt<IniSection>(doc->sections, s);
        for (std::string& probe : ProbeVariants(section->name)) {
            sectionProbes.push_back(std::move(probe));
        }
        for (int32_t k = 1; k <= ListCount(section->keys); ++k) {
            for (std::string& probe : ProbeVariants(RecordAt<IniKey>(section->keys, k)->name)) {
                keyProbes[static_cast<std::size_t>(s) - 1].push_back(probe);
                keyProbes[static_cast<std::size_t>(s)].push_back(std::move(probe));
            }
        }
    }
    for (const std::string& probe : sectionProbes) {
        const int32_t position = LinearFindSection(doc, probe.c_str());
        const IniSection* expected =
            position == 0 ? nullptr : RecordAt<IniSection>(doc->sections, position);
        if (IniFindSection(doc, probe.c_str()) != expected) {
            return "section lookup of '" + probe + "'";
        }
    }
    for (int32_t s = 1; s <= sections; ++s) {
        const auto* section = RecordAt<IniSection>(doc->sections, s);
        std::vector<std::string>& probes = keyProbes[static_cast<std::size_t>(s)];
        probes.insert(probes.end(), extraProbes.begin(), extraProbes.end());
        for (const std::string& probe : probes) {
            const int32_t position = LinearFindKey(section, probe.c_str());
            const IniKey* expected =
                position == 0 ? nullptr : RecordAt<IniKey>(section->keys, position);
            if (IniFindKey(section, probe.c_str()) != expected) {
                return "key lookup of '" + probe + "' in [" + section->name + "]";
            }
        }
    }
    return {};
}

} // namespace inireference
