// A growable array of fixed-size items addressed by 1-based positions; the INI document keeps
// its sections and keys in these. Items are copied in and out as plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Header of the storage block; the items follow it directly, without padding.
struct ItemListStorage {
    int32_t capacity; // slots the block has room for
    int32_t itemSize; // bytes per item, fixed at creation
    int32_t count;    // items held, 0 to capacity
};

// The handle stays put for the list's whole life while the storage block moves as it grows.
struct ItemList {
    ItemListStorage* storage;
    // Removals so far (ListRemove and ListRemoveRun): an index over the positions knows from it
    // that items moved.
    uint32_t removals;
    // The storage is room inside the owner's own block (ListInitInRoom) until the list first
    // grows past it; only a heap block of the list's own is freed or resized.
    bool storageInRoom;
};

// Called with the probe and the address of an item (not its value); 0 means a match.
using ListCompareFn = int32_t (*)(const void* probe, const void* itemAddress);

ItemList* ListCreate(int32_t itemSize) noexcept;
void ListDestroy(ItemList* list) noexcept;
// A list whose handle and first storage lie in a block of the caller's, so that a record and
// its short list take one allocation: `room` must hold the header and `capacity` items and
// live as long as the handle. Growing past it moves the items to a heap block of their own.
void ListInitInRoom(ItemList* list, ItemListStorage* room, int32_t itemSize,
                    int32_t capacity) noexcept;
// Frees the storage of a list set up by ListInitInRoom, unless it is still the caller's room;
// the handle is the caller's too. A null list is ignored.
void ListReleaseStorage(ItemList* list) noexcept;
// Inline: the reader asks for counts and item addresses on every line.
inline int32_t ListCount(const ItemList* list) noexcept {
    return list == nullptr || list->storage == nullptr ? 0 : list->storage->count;
}
void ListGet(const ItemList* list, void* out, int32_t position) noexcept;
inline void* ListItemAt(const ItemList* list, int32_t position) noexcept {
    if (list == nullptr || list->storage == nullptr || position < 1 ||
        position > list->storage->count) {
        return nullptr;
    }
    // The items follow the header directly, without padding.
    return reinterpret_cast<unsigned char*>(list->storage + 1) +
           static_cast<std::ptrdiff_t>(position - 1) * list->storage->itemSize;
}
int32_t ListAppend(ItemList* list, const void* item) noexcept;
void ListRemove(ItemList* list, void* out, int32_t position) noexcept;
int32_t ListFind(const ItemList* list, const void* probe, ListCompareFn compare) noexcept;

// Grows the storage to room for exactly `capacity` items when it has less, so that a builder
// can grow a list geometrically; 1 when the room is there, 0 when it cannot grow (unchanged).
int32_t ListReserve(ItemList* list, int32_t capacity) noexcept;
// Removes the `count` items from `position` on with one move of the items after them; does
// nothing unless all of them are there. Counts as one removal.
void ListRemoveRun(ItemList* list, int32_t position, int32_t count) noexcept;
// How many ListRemove and ListRemoveRun calls changed the list; 0 for a null list.
uint32_t ListRemovals(const ItemList* list) noexcept;
