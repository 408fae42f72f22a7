// Continuation keys: a key named "<prefix> Line1" and the continuation keys right after it
// become one key named "<prefix>" holding their values end to end.
#include "ini/IniContinuation.h"

#include "ini/IniAlloc.h"
#include "ini/IniResult.h"

#include <cstring>
#include <limits>

namespace {
constexpr char kMarker[] = " Line";
constexpr std::size_t kMarkerLength = sizeof(kMarker) - 1;

struct ContinuationName {
    bool valid = false;
    int32_t number = 0;
    std::size_t prefixLength = 0;
};

constexpr bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Where the name's last run of digits begins, when that run is non-empty and directly follows
// the marker; 0 otherwise (the marker's own length keeps 0 from being such a place).
std::size_t DigitsAfterMarker(const char* name, std::size_t length) noexcept {
    std::size_t digits = length;
    while (digits > 0 && IsDigit(name[digits - 1])) {
        --digits;
    }
    if (digits == length || digits < kMarkerLength ||
        std::memcmp(name + digits - kMarkerLength, kMarker, kMarkerLength) != 0) {
        return 0;
    }
    return digits;
}

// The first " Line" in the name must be followed by decimal digits up to the end, with a value
// that fits in int32. Such a marker can only end where the name's last run of digits begins,
// so most names are turned away by their last bytes, before any search for the marker.
ContinuationName ParseContinuationName(const char* name) noexcept {
    ContinuationName result;
    const std::size_t digits = DigitsAfterMarker(name, std::strlen(name));
    if (digits == 0) {
        return result;
    }
    const char* marker = name + digits - kMarkerLength;
    for (const char* p = name; p < marker; ++p) {
        if (*p == ' ' && std::memcmp(p, kMarker, kMarkerLength) == 0) {
            return result; // an earlier " Line" is the first, and text that is no digit follows
        }
    }
    int64_t number = 0;
    for (const char* p = name + digits; *p != '\0'; ++p) {
        number = number * 10 + (*p - '0');
        if (number > std::numeric_limits<int32_t>::max()) {
            return result;
        }
    }
    result.valid = true;
    result.number = static_cast<int32_t>(number);
    result.prefixLength = static_cast<std::size_t>(marker - name);
    return result;
}

// The key at a position that the caller knows is there, read in place: the joining asks for
// keys several times each.
IniKey* KeyAt(const IniSection* section, int32_t position) noexcept {
    IniKey* key = nullptr; // items hold record pointers, all object pointers one size here
    std::memcpy(&key, ListItemAt(section->keys, position), sizeof(void*));
    return key;
}

// A key whose block says its name is plain is passed over without reading the name.
ContinuationName ParseKey(IniKey* key) noexcept {
    if ((IniKeyBlockOf(key)->inlineParts & kIniKeyPlainName) != 0) {
        return ContinuationName{};
    }
    return ParseContinuationName(key->name);
}

// The last name parsed, by position: a search ends on a key that the next search starts
// from, so each name is parsed once. Positions from there on do not move while the runs
// before them are joined.
struct LastParse {
    int32_t position = 0;
    ContinuationName name;
};

ContinuationName ParseAt(const IniSection* section, int32_t position, LastParse* last) noexcept {
    if (last->position != position) {
        last->name = ParseKey(KeyAt(section, position));
        last->position = position;
    }
    return last->name;
}

// The first and last positions of the run that starts at or after position from, and the
// length of its first key's prefix; false when there is none.
struct Run {
    int32_t first = 0;
    int32_t last = 0;
    std::size_t prefixLength = 0;
};

bool FindRun(const IniSection* section, int32_t from, LastParse* parsed, Run* run) noexcept {
    const int32_t count = ListCount(section->keys);
    run->first = 0;
    for (int32_t position = from; position <= count; ++position) {
        const ContinuationName name = ParseAt(section, position, parsed);
        if (run->first == 0) {
            if (name.valid && name.number == 1) {
                run->first = position;
                run->last = position;
                run->prefixLength = name.prefixLength;
            }
        } else if (name.valid && name.number != 1) {
            run->last = position;
        } else {
            break;
        }
    }
    return run->first != 0;
}

// The run's first key keeps its place and takes the prefix of its name, cut in place (a name
// only grows shorter), and the values of the run end to end. A run of one key keeps its value
// as it is, so it needs no memory at all; a longer run needs one block for the joined value.
int32_t JoinRun(IniSection* section, const Run& run) noexcept {
    const int32_t first = run.first;
    const int32_t last = run.last;
    IniKey* head = KeyAt(section, first);
    const std::size_t prefixLength = run.prefixLength;
    if (first == last) {
        head->name[prefixLength] = '\0';
        return kIniOk;
    }
    std::size_t total = 0;
    for (int32_t position = first; position <= last; ++position) {
        const std::size_t length = std::strlen(KeyAt(section, position)->value);
        if (length >= std::numeric_limits<std::size_t>::max() - 1 - total) {
            return kIniOutOfMemory;
        }
        total += length;
    }
    auto* value = static_cast<char*>(IniMalloc(total + 1));
    if (value == nullptr) {
        return kIniOutOfMemory;
    }
    char* end = value;
    for (int32_t position = first; position <= last; ++position) {
        const char* piece = KeyAt(section, position)->value;
        const std::size_t length = std::strlen(piece);
        std::memcpy(end, piece, length);
        end += length;
    }
    *end = '\0';

    IniKeySetValue(head, value);
    head->name[prefixLength] = '\0';
    for (int32_t position = first + 1; position <= last; ++position) {
        IniFreeKey(KeyAt(section, position));
    }
    return kIniOk;
}

// Moves the keys at positions from to to down to the positions after the *kept ones kept so
// far; a key never moves up, so the keys not yet looked at stay where they were.
void KeepKeys(ItemList* keys, int32_t from, int32_t to, int32_t* kept) noexcept {
    for (int32_t position = from; position <= to; ++position) {
        ++*kept;
        if (*kept != position) {
            std::memcpy(ListItemAt(keys, *kept), ListItemAt(keys, position),
                        static_cast<std::size_t>(keys->storage->itemSize));
        }
    }
}

// Whether any key of the section may be a continuation name: a section of parsed keys with
// plain names holds no run, and is passed over without a search.
bool MayHoldRun(const IniSection* section) noexcept {
    const int32_t count = ListCount(section->keys);
    for (int32_t position = 1; position <= count; ++position) {
        if ((IniKeyBlockOf(KeyAt(section, position))->inlineParts & kIniKeyPlainName) == 0) {
            return true;
        }
    }
    return false;
}

// Joins every run of the section in one pass: the later keys of each run are freed where they
// lie and the keys that stay close the gaps with one move each, so that a section costs its
// length however many runs it holds. After a failed join the keys from there on stay as they
// were.
int32_t JoinSection(IniSection* section) noexcept {
    if (!MayHoldRun(section)) {
        return kIniOk;
    }
    const int32_t count = ListCount(section->keys);
    int32_t kept = 0;
    int32_t from = 1;
    LastParse parsed;
    Run run;
    int32_t result = kIniOk;
    bool renamed = false;
    while (result == kIniOk && FindRun(section, from, &parsed, &run)) {
        KeepKeys(section->keys, from, run.first, &kept);
        result = JoinRun(section, run);
        renamed = renamed || result == kIniOk;
        from = result == kIniOk ? run.last + 1 : run.first + 1;
    }
    if (renamed) {
        IniIndexForget(section->keyIndex); // names changed in place
    }
    KeepKeys(section->keys, from, count, &kept);
    ListRemoveRun(section->keys, kept + 1, count - kept);
    return result;
}
} // namespace

bool IniMayBeContinuationName(const char* name, std::size_t length) noexcept {
    return DigitsAfterMarker(name, length) != 0;
}

int32_t IniJoinContinuationKeys(IniFile* doc) noexcept {
    if (doc == nullptr) {
        return kIniOk;
    }
    const int32_t sectionCount = ListCount(doc->sections);
    for (int32_t s = 1; s <= sectionCount; ++s) {
        IniSection* section = nullptr;
        ListGet(doc->sections, &section, s);
        if (const int32_t result = JoinSection(section); result != kIniOk) {
            return result;
        }
    }
    return kIniOk;
}
