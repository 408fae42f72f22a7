// Item list: one storage block (header plus items) that grows by exactly one slot when full.
#include "ini/ItemList.h"

#include "ini/IniAlloc.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace {
constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(ItemListStorage));
static_assert(kHeaderSize == 3 * sizeof(int32_t), "the header is three int32 and nothing else");

unsigned char* FirstItem(ItemListStorage* storage) noexcept {
    return reinterpret_cast<unsigned char*>(storage) + kHeaderSize;
}

// Address of the item at position, or null when there is none there.
unsigned char* Slot(const ItemList* list, int32_t position) noexcept {
    if (list == nullptr || list->storage == nullptr || position < 1 ||
        position > list->storage->count) {
        return nullptr;
    }
    return FirstItem(list->storage) +
           static_cast<std::ptrdiff_t>(position - 1) * list->storage->itemSize;
}
} // namespace

ItemList* ListCreate(int32_t itemSize) noexcept {
    if (itemSize < 0) {
        return nullptr;
    }
    auto* list = static_cast<ItemList*>(IniMalloc(sizeof(ItemList)));
    auto* storage = static_cast<ItemListStorage*>(IniMalloc(kHeaderSize));
    if (list == nullptr || storage == nullptr) {
        IniFree(list);
        IniFree(storage);
        return nullptr;
    }
    storage->capacity = 0;
    storage->itemSize = itemSize;
    storage->count = 0;
    list->storage = storage;
    list->removals = 0;
    list->storageInRoom = false;
    return list;
}

void ListDestroy(ItemList* list) noexcept {
    if (list == nullptr) {
        return;
    }
    ListReleaseStorage(list);
    IniFree(list);
}

void ListInitInRoom(ItemList* list, ItemListStorage* room, int32_t itemSize,
                    int32_t capacity) noexcept {
    room->capacity = capacity;
    room->itemSize = itemSize;
    room->count = 0;
    list->storage = room;
    list->removals = 0;
    list->storageInRoom = true;
}

void ListReleaseStorage(ItemList* list) noexcept {
    if (list != nullptr && !list->storageInRoom) {
        IniFree(list->storage);
    }
}

void ListGet(const ItemList* list, void* out, int32_t position) noexcept {
    const unsigned char* item = Slot(list, position);
    if (item == nullptr || out == nullptr) {
        return;
    }
    std::memcpy(out, item, static_cast<std::size_t>(list->storage->itemSize));
}

int32_t ListReserve(ItemList* list, int32_t capacity) noexcept {
    if (list == nullptr || list->storage == nullptr) {
        return 0;
    }
    if (capacity <= list->storage->capacity) {
        return 1;
    }
    // The whole block, header included, must stay addressable with int32 offsets.
    const int64_t room = static_cast<int64_t>(capacity) * list->storage->itemSize;
    if (room > std::numeric_limits<int32_t>::max() - kHeaderSize) {
        return 0;
    }
    const auto bytes = static_cast<std::size_t>(kHeaderSize + room);
    void* grown = nullptr;
    if (list->storageInRoom) {
        // The owner's room cannot be resized: the items move to a block of the list's own.
        grown = IniMalloc(bytes);
        if (grown != nullptr) {
            std::memcpy(grown, list->storage,
                        static_cast<std::size_t>(kHeaderSize) +
                            static_cast<std::size_t>(list->storage->count) *
                                static_cast<std::size_t>(list->storage->itemSize));
            list->storageInRoom = false;
        }
    } else {
        grown = IniRealloc(list->storage, bytes);
    }
    if (grown == nullptr) {
        return 0;
    }
    list->storage = static_cast<ItemListStorage*>(grown);
    list->storage->capacity = capacity;
    return 1;
}

int32_t ListAppend(ItemList* list, const void* item) noexcept {
    if (list == nullptr || list->storage == nullptr || item == nullptr) {
        return 0;
    }
    if (list->storage->count >= list->storage->capacity &&
        (list->storage->capacity == std::numeric_limits<int32_t>::max() ||
         ListReserve(list, list->storage->capacity + 1) == 0)) {
        return 0;
    }
    ItemListStorage* storage = list->storage;
    const int32_t itemSize = storage->itemSize;
    std::memcpy(FirstItem(storage) + static_cast<std::ptrdiff_t>(storage->count) * itemSize, item,
                static_cast<std::size_t>(itemSize));
    ++storage->count;
    return 1;
}

void ListRemove(ItemList* list, void* out, int32_t position) noexcept {
    unsigned char* item = Slot(list, position);
    if (item == nullptr) {
        return;
    }
    ItemListStorage* storage = list->storage;
    const auto itemSize = static_cast<std::size_t>(storage->itemSize);
    if (out != nullptr) {
        std::memcpy(out, item, itemSize);
    }
    std::memmove(item, item + itemSize,
                 static_cast<std::size_t>(storage->count - position) * itemSize);
    --storage->count;
    ++list->removals;
}

void ListRemoveRun(ItemList* list, int32_t position, int32_t count) noexcept {
    unsigned char* item = Slot(list, position);
    if (item == nullptr || count < 1 || count > list->storage->count - position + 1) {
        return;
    }
    ItemListStorage* storage = list->storage;
    const auto itemSize = static_cast<std::size_t>(storage->itemSize);
    const int32_t after = storage->count - position + 1 - count;
    std::memmove(item, item + itemSize * static_cast<std::size_t>(count),
                 static_cast<std::size_t>(after) * itemSize);
    storage->count -= count;
    ++list->removals;
}

uint32_t ListRemovals(const ItemList* list) noexcept {
    return list == nullptr ? 0 : list->removals;
}

int32_t ListFind(const ItemList* list, const void* probe, ListCompareFn compare) noexcept {
    if (list == nullptr || list->storage == nullptr || probe == nullptr || compare == nullptr) {
        return 0;
    }
    for (int32_t position = 1; position <= list->storage->count; ++position) {
        if (compare(probe, Slot(list, position)) == 0) {
            return position;
        }
    }
    return 0;
}
