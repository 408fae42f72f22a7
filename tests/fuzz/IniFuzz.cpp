// libFuzzer target for the INI reader: arbitrary bytes through the line reader and parser,
// checking the document's invariants, that block boundaries never change the result, that the
// plain scanning reader gives the same document and that indexed lookups find what scans find.
//
// Input: byte 0 picks the refill size (and, from 128 on, hashes that nearly all collide),
// byte 1 (when not 0) the allocation that fails; the rest is the file's content.
#include "../unit/IniLinearReference.h"
#include "ini/IniAlloc.h"
#include "ini/IniContinuation.h"
#include "ini/IniDocument.h"
#include "ini/IniParser.h"
#include "ini/IniNameIndex.h"
#include "ini/LineReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
struct Memory {
    const uint8_t* data;
    std::size_t size;
    std::size_t chunk;
    std::size_t position;
};

int32_t ReadMemory(void* stream, int32_t size, uint32_t* outCount, char* buffer) {
    auto* memory = static_cast<Memory*>(stream);
    std::size_t n = memory->size - memory->position;
    n = n < memory->chunk ? n : memory->chunk;
    n = n < static_cast<std::size_t>(size) ? n : static_cast<std::size_t>(size);
    std::memcpy(buffer, memory->data + memory->position, n);
    memory->position += n;
    *outCount = static_cast<uint32_t>(n);
    return 0;
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

template <typename Record> Record* At(const ItemList* list, int32_t position) {
    Record* record = nullptr;
    ListGet(list, &record, position);
    return record;
}

// Sections unique; with keysUnique, also the keys of every section (true until joining).
void CheckDocument(const IniFile* doc, bool keysUnique) {
    const int32_t sections = ListCount(doc->sections);
    bool currentFound = doc->currentSection == nullptr;
    for (int32_t s = 1; s <= sections; ++s) {
        const IniSection* section = At<IniSection>(doc->sections, s);
        Require(section != nullptr && section->name != nullptr, "section record");
        (void)std::strlen(section->name); // the sanitizer catches an unterminated string
        currentFound = currentFound || section == doc->currentSection;
        for (int32_t t = s + 1; t <= sections; ++t) {
            Require(IniCompareNames(section->name, At<IniSection>(doc->sections, t)->name) != 0,
                    "two sections compare equal");
        }
        const int32_t keys = ListCount(section->keys);
        for (int32_t k = 1; k <= keys; ++k) {
            const IniKey* key = At<IniKey>(section->keys, k);
            Require(key != nullptr && key->name != nullptr && key->value != nullptr, "key record");
            (void)std::strlen(key->name);
            (void)std::strlen(key->value);
            for (int32_t j = k + 1; keysUnique && j <= keys; ++j) {
                Require(IniCompareNames(key->name, At<IniKey>(section->keys, j)->name) != 0,
                        "two keys of a section compare equal before joining");
            }
        }
    }
    Require(currentFound, "currentSection is not a section of the document");
}

// Wraps the reader so the document can be checked while it is still unjoined.
struct CheckingSource {
    LineReader* reader;
    IniFile* doc;
    int calls;
};

int32_t CheckingReadLine(void* context, char* buffer, int32_t capacity, int32_t* outEnd,
                         int32_t* outComplete, int32_t* outLineNumber) {
    auto* source = static_cast<CheckingSource*>(context);
    const int32_t status =
        LineReaderReadLine(source->reader, buffer, capacity, outEnd, outComplete, outLineNumber);
    Require(status == 0, "memory stream never fails");
    Require(std::strlen(buffer) <= static_cast<std::size_t>(capacity), "line overruns capacity");
    if (*outEnd != 0 || ++source->calls % 64 == 0) {
        CheckDocument(source->doc, true);
    }
    return status;
}

std::string Dump(const IniFile* doc) {
    std::string text;
    for (int32_t s = 1; s <= ListCount(doc->sections); ++s) {
        const IniSection* section = At<IniSection>(doc->sections, s);
        text += '[';
        text += section->name;
        text += "]\n";
        for (int32_t k = 1; k <= ListCount(section->keys); ++k) {
            const IniKey* key = At<IniKey>(section->keys, k);
            text += key->name;
            text += '=';
            text += key->value;
            text += '\n';
        }
    }
    return text;
}

// Documents up to this size also have every lookup checked against a scan, which costs the
// square of a section's length.
constexpr std::size_t kLookupCheckBytes = 8192;

// The scanning reader's result and dump of text.
int32_t ParseLinear(const uint8_t* text, std::size_t size, std::string* dump) {
    Memory memory{text, size, kLineReaderBlockSize, 0};
    IniFile* doc = IniCreate();
    LineReader* reader = LineReaderCreate(ReadMemory, &memory);
    int32_t result = -12;
    if (doc != nullptr && reader != nullptr) {
        result = inireference::ReferenceParse(doc, LineReaderReadLine, reader);
        *dump = Dump(doc);
    }
    LineReaderDestroy(reader);
    IniDestroy(doc);
    return result;
}

// Parses text with refills of chunk bytes; returns the result and the dump.
int32_t Parse(const uint8_t* text, std::size_t size, std::size_t chunk, std::string* dump,
              bool check) {
    Memory memory{text, size, chunk, 0};
    IniFile* doc = IniCreate();
    LineReader* reader = LineReaderCreate(ReadMemory, &memory);
    int32_t result = -12;
    if (doc != nullptr && reader != nullptr) {
        CheckingSource source{reader, doc, 0};
        result = check ? IniParse(doc, CheckingReadLine, &source)
                       : IniParse(doc, LineReaderReadLine, reader);
        CheckDocument(doc, false);
        if (dump != nullptr) {
            *dump = Dump(doc);
        }
        if (check && result == 0 && dump != nullptr && dump->size() < kLookupCheckBytes) {
            const std::string mismatch = inireference::CompareLookups(doc, {"", " ", "Msg"});
            if (!mismatch.empty()) {
                std::fprintf(stderr, "%s\n", mismatch.c_str());
                Require(false, "an indexed lookup differs from a scan");
            }
        }
    }
    LineReaderDestroy(reader);
    IniDestroy(doc);
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 97;
    const int64_t failAt = data[1];
    const uint8_t* text = data + 2;
    const std::size_t length = size - 2;

    IniAllocFailAt(0);
    IniIndexHashMask(data[0] >= 128 ? 0x3U : 0xFFFFFFFFU);
    std::string whole;
    Require(Parse(text, length, kLineReaderBlockSize, &whole, true) == 0, "clean parse fails");
    std::string pieces;
    Require(Parse(text, length, chunk, &pieces, false) == 0, "clean parse fails");
    Require(whole == pieces, "refill size changed the document");
    std::string linear;
    Require(ParseLinear(text, length, &linear) == 0, "clean scanning parse fails");
    Require(whole == linear, "the scanning reader gives another document");

    if (failAt != 0) {
        IniAllocFailAt(failAt);
        const int32_t result = Parse(text, length, chunk, nullptr, false);
        Require(result == 0 || result == -12, "failed allocation must give -12");
        IniAllocFailAt(0);
    }
    IniIndexHashMask(0xFFFFFFFFU);
    return 0;
}
