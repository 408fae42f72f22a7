// A hash index kept beside a list of named records (section or key pointers): it finds the
// first position whose name compares equal to a probe under IniCompareNames without scanning
// the list. The list stays the document; the index only says where to look.
#pragma once

#include "ini/ItemList.h"

#include <cstddef>
#include <cstdint>

// The name of the record whose pointer is stored at an item address.
using IniItemNameFn = const char* (*)(const void* itemAddress) noexcept;

// One slot of the table: a list position (0 while the slot is free) and its name's hash,
// kept whole so that the table grows without hashing any name again.
struct IniIndexSlot {
    uint32_t hash;
    int32_t position;
};

// A table of 2^k slots, at most three quarters full; the low bits of a name's hash pick the
// slot where probing starts.
struct IniNameIndex {
    IniIndexSlot* slots;  // owned; null while nothing is indexed
    uint32_t mask;        // slot count less one
    int32_t covered;      // positions 1 to covered of the list are in the table
    uint32_t removals;    // the list's removal count when the table last matched it
    uint32_t longestWalk; // the most slots any entry lies past the slot its hash picks
    bool abandoned;       // an entry lay too far from its slot: the list is scanned instead
};

// How far past its slot an entry may lie. Names of a seeded hash lie within a few dozen slots
// (a table of a million names, three quarters full, rarely past 200); only names that hash
// alike whatever the seed (names that compare equal, which the joining of continuation keys
// can make) get further, and for them the table is given up.
constexpr uint32_t kIniIndexLongestWalk = 1024;

// Names hash as IniCompareNames sees them: leading and trailing whitespace left out and ASCII
// letters folded. Names that compare equal therefore hash alike; the converse does not hold
// (whitespace that both names have at their end can still tell them apart), so every hit is
// confirmed with the comparison. The hash is keyed (SipHash-1-3) with a key made once per
// process, so that a file cannot be written to make its names collide.
uint32_t IniNameHash(const char* name) noexcept;
// IniNameHash of a name given by its bytes, with no whitespace at either end.
uint32_t IniNameHashTrimmed(const char* name, std::size_t length) noexcept;

// SipHash-2-4 of the case-folded bytes under the key (k0, k1): the keyed hash in its standard
// form, to check against the published vectors (names hash with its 1-3 rounds variant).
uint64_t IniFoldedSipHash24(uint64_t k0, uint64_t k1, const char* bytes,
                            std::size_t length) noexcept;

IniNameIndex* IniIndexCreate() noexcept;
void IniIndexDestroy(IniNameIndex* index) noexcept;

// Brings the table in line with list: rebuilt after any removal from the list, extended by the
// items appended since. Returns 1, or 0 when memory ran out (the table is then behind the list
// and must not be asked; a later call catches up). An abandoned table stays so until the list
// loses an item, and then is built again.
int32_t IniIndexSync(IniNameIndex* index, const ItemList* list, IniItemNameFn nameAt) noexcept;

// Drops every entry, for when names changed in place; the next IniIndexSync rebuilds the table
// in the room it has. A null index is ignored.
void IniIndexForget(IniNameIndex* index) noexcept;

// Room for `count` entries without growing; 0 when memory ran out (nothing changed). An
// abandoned table needs no room.
int32_t IniIndexReserve(IniNameIndex* index, int32_t count) noexcept;

// Records that list position covered + 1 now holds a name of this hash; the room must have
// been reserved. Gives the table up when the entry would lie too far from its slot.
void IniIndexAdd(IniNameIndex* index, uint32_t hash) noexcept;

// What IniIndexFind gives when the table was given up: the caller scans the list.
constexpr int32_t kIniIndexUnanswered = -1;

// The first position of list whose name compares equal to name (of hash `hash`), 0 when there
// is none, or kIniIndexUnanswered. The index must be in line with the list (IniIndexSync
// returned 1, or only IniIndexAdd followed).
int32_t IniIndexFind(const IniNameIndex* index, const ItemList* list, const char* name,
                     uint32_t hash, IniItemNameFn nameAt) noexcept;

// Test hook: keeps only these bits of every hash (all of them again with 0xFFFFFFFF), so that
// tests can make names collide. Change it only while no document exists.
void IniIndexHashMask(uint32_t mask) noexcept;
