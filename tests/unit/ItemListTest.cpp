// Item list: growth by exactly one slot, removal, reuse of freed slots and the size guard.
#include "ini/IniAlloc.h"
#include "ini/ItemList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

class ItemListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        list = ListCreate(sizeof(int64_t));
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        IniAllocFailAt(0);
        ListDestroy(list);
    }
    void AppendAll(std::initializer_list<int64_t> items) {
        for (int64_t item : items) {
            ASSERT_EQ(ListAppend(list, &item), 1);
        }
    }
    std::vector<int64_t> Items() const {
        std::vector<int64_t> items;
        for (int32_t p = 1; p <= ListCount(list); ++p) {
            int64_t item = 0;
            ListGet(list, &item, p);
            items.push_back(item);
        }
        return items;
    }
    static int32_t CompareInt64(const void* probe, const void* itemAddress) {
        int64_t item = 0;
        std::memcpy(&item, itemAddress, sizeof(item));
        return *static_cast<const int64_t*>(probe) == item ? 0 : 1;
    }
    int32_t Capacity() const { return list->storage->capacity; }

    ItemList* list = nullptr;
};

TEST_F(ItemListTest, ItemList_newListIsEmptyAndPositionOneIsAbsent) {
    int64_t out = 99;
    const int64_t probe = 0;
    EXPECT_EQ(ListCount(list), 0);
    EXPECT_EQ(Capacity(), 0);
    EXPECT_EQ(list->storage->itemSize, 8);
    EXPECT_EQ(ListItemAt(list, 1), nullptr);
    ListGet(list, &out, 1);
    ListRemove(list, &out, 1);
    EXPECT_EQ(out, 99);
    EXPECT_EQ(ListFind(list, &probe, CompareInt64), 0);
}

TEST_F(ItemListTest, ItemList_growsByExactlyOneSlotPerAppendToFullList) {
    IniAllocFailAt(0);
    for (int64_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(ListAppend(list, &i), 1);
        EXPECT_EQ(Capacity(), i);
        EXPECT_EQ(IniAllocCount(), i) << "one resize per append";
    }
    EXPECT_EQ(Items(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(ItemListTest, ItemList_itemsLieRightAfterThreeIntHeader) {
    AppendAll({7, 8});
    auto* first = reinterpret_cast<unsigned char*>(list->storage) + 3 * sizeof(int32_t);
    EXPECT_EQ(ListItemAt(list, 1), first);
    EXPECT_EQ(ListItemAt(list, 2), first + 8);
}

TEST_F(ItemListTest, ItemList_findAndGetAddressByPosition) {
    AppendAll({10, 20, 30, 20});
    const int64_t y = 20;
    const int64_t missing = 40;
    int64_t out = 0;
    EXPECT_EQ(ListFind(list, &y, CompareInt64), 2) << "lower of two matches";
    EXPECT_EQ(ListFind(list, &missing, CompareInt64), 0);
    EXPECT_EQ(ListFind(list, nullptr, CompareInt64), 0);
    ListGet(list, &out, 3);
    EXPECT_EQ(out, 30);
}

TEST_F(ItemListTest, ItemList_positionPastCountDoesNothing) {
    AppendAll({1, 2, 3});
    int64_t out = 99;
    ListGet(list, &out, 4);
    ListRemove(list, &out, 4);
    EXPECT_EQ(out, 99);
    EXPECT_EQ(ListItemAt(list, 4), nullptr);
    EXPECT_EQ(Items(), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(ItemListTest, ItemList_removeShiftsLaterItemsAndKeepsCapacity) {
    struct Case {
        int32_t position;
        int64_t removed;
        std::vector<int64_t> left;
    };
    for (const Case& c : {Case{1, 1, {2, 3}}, Case{2, 2, {1, 3}}, Case{3, 3, {1, 2}}}) {
        ListDestroy(list);
        list = ListCreate(sizeof(int64_t));
        AppendAll({1, 2, 3});
        int64_t out = 0;
        ListRemove(list, &out, c.position);
        EXPECT_EQ(out, c.removed) << "position " << c.position;
        EXPECT_EQ(Items(), c.left) << "position " << c.position;
        EXPECT_EQ(Capacity(), 3);
    }
}

TEST_F(ItemListTest, ItemList_appendAfterRemoveReusesFreedSlotWithoutResize) {
    AppendAll({1, 2, 3});
    int64_t out = 0;
    ListRemove(list, &out, 2);
    IniAllocFailAt(1); // any resize would now fail
    const int64_t item = 4;
    EXPECT_EQ(ListAppend(list, &item), 1);
    EXPECT_EQ(IniAllocCount(), 0);
    EXPECT_EQ(Capacity(), 3);
    EXPECT_EQ(Items(), (std::vector<int64_t>{1, 3, 4}));
}

TEST_F(ItemListTest, ItemList_failedGrowthLeavesListUnchanged) {
    AppendAll({1, 2});
    IniAllocFailAt(1);
    const int64_t item = 3;
    EXPECT_EQ(ListAppend(list, &item), 0);
    EXPECT_EQ(Capacity(), 2);
    EXPECT_EQ(Items(), (std::vector<int64_t>{1, 2}));
}

TEST_F(ItemListTest, ItemList_growthPastInt32SizeIsRefusedWithoutAllocating) {
    // Pretend the list is full at the largest capacity whose bytes still fit an int32.
    const int32_t saved = list->storage->count;
    list->storage->capacity = std::numeric_limits<int32_t>::max() / 8;
    list->storage->count = list->storage->capacity;
    IniAllocFailAt(0);
    const int64_t item = 1;
    EXPECT_EQ(ListAppend(list, &item), 0);
    EXPECT_EQ(IniAllocCount(), 0);
    list->storage->capacity = 0;
    list->storage->count = saved;

    ItemList* huge = ListCreate(std::numeric_limits<int32_t>::max() - 4);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(ListAppend(huge, &item), 0) << "one item plus the header would not fit an int32";
    ListDestroy(huge);
}

TEST(ItemListNull, ItemList_nullListIsIgnored) {
    const int64_t item = 1;
    EXPECT_EQ(ListCount(nullptr), 0);
    EXPECT_EQ(ListAppend(nullptr, &item), 0);
    EXPECT_EQ(ListItemAt(nullptr, 1), nullptr);
    ListDestroy(nullptr);
}

} // namespace
