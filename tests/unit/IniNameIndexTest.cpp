// The name index and the parser's building functions: lookups stay right when the lists change
// through the List functions, keys made in one block free cleanly, and lists grow by half.
#include "IniLinearReference.h"
#include "IniTestSupport.h"
#include "ini/IniAlloc.h"
#include "ini/IniBuilder.h"
#include "ini/IniContinuation.h"
#include "ini/IniNameIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include <string>

namespace {
using inireference::LinearFindKey;

TEST(IniNameIndexTest, IniNameHash_agreesForNamesThatCompareEqual) {
    const char* const equal[][2] = {
        {"Key", "KEY"}, {"  key", "Key\t"}, {"a b", "A B "}, {"", "  "}, {"\xE9x", "\xE9X"}};
    for (const auto& pair : equal) {
        ASSERT_EQ(IniCompareNames(pair[0], pair[1]), 0);
        EXPECT_EQ(IniNameHash(pair[0]), IniNameHash(pair[1])) << pair[0] << " / " << pair[1];
    }
    EXPECT_NE(IniNameHash("Key1"), IniNameHash("Key2"));
    EXPECT_EQ(IniNameHashTrimmed("kEy", 3), IniNameHash(" \tKEY  "));
}

// The keyed hash is SipHash: its standard 2-4 form gives the published vectors (key 00..0f,
// message 00, 01, ... of each length; those bytes are no letters, so folding leaves them).
TEST(IniNameIndexTest, IniFoldedSipHash24_givesThePublishedVectors) {
    const uint64_t k0 = 0x0706050403020100ULL;
    const uint64_t k1 = 0x0F0E0D0C0B0A0908ULL;
    char message[64];
    for (int i = 0; i < 64; ++i) {
        message[i] = static_cast<char>(i);
    }
    EXPECT_EQ(IniFoldedSipHash24(k0, k1, message, 0), 0x726FDB47DD0E0E31ULL);
    EXPECT_EQ(IniFoldedSipHash24(k0, k1, message, 1), 0x74F839C593DC67FDULL);
    EXPECT_EQ(IniFoldedSipHash24(k0, k1, message, 8), 0x93F5F5799A932462ULL);
    EXPECT_EQ(IniFoldedSipHash24(k0, k1, message, 15), 0xA129CA6149BE45E5ULL);
    EXPECT_EQ(IniFoldedSipHash24(k0, k1, message, 63), 0x958A324CEB064572ULL);
    EXPECT_EQ(IniFoldedSipHash24(k0, k1, "Key", 3), IniFoldedSipHash24(k0, k1, "kEY", 3));
}

// A section built by hand with the record functions, then indexed as the parser indexes.
class IndexedSectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        section = IniSectionCreate("S");
        ASSERT_NE(section, nullptr);
        for (int i = 0; i < 40; ++i) {
            Add("Key" + std::to_string(i));
        }
        ASSERT_NE(section->keyIndex, nullptr) << "a long list gets an index";
    }
    void TearDown() override { IniFreeSection(section); }

    void Add(const std::string& name) {
        IniKey* key = IniMakeKey(name.data(), name.size(), "v", 1);
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(IniAppendKey(section, key, IniNameHash(key->name)), 1);
    }
    // Every name and a few misses, looked up through the index and by a scan.
    void ExpectLookupsMatchScan(const char* step) {
        for (int i = -2; i < 45; ++i) {
            const std::string name = i < 0 ? "missing" : "KEY" + std::to_string(i);
            const int32_t position = LinearFindKey(section, name.c_str());
            const IniKey* expected = position == 0 ? nullptr : initest::KeyAt(section, position);
            EXPECT_EQ(IniFindKey(section, name.c_str()), expected) << step << ": " << name;
        }
    }

    IniSection* section = nullptr;
};

TEST_F(IndexedSectionTest, IniFindKey_followsChangesMadeThroughTheListFunctions) {
    struct Step {
        const char* what;
        std::function<void(IniSection*)> change;
    };
    const Step steps[] = {
        {"append by hand",
         [](IniSection* s) {
             IniKey* key = IniKeyCreate("Key40", "w");
             ListAppend(s->keys, &key);
         }},
        {"remove the first",
         [](IniSection* s) {
             IniKey* key = nullptr;
             ListRemove(s->keys, &key, 1);
             IniFreeKey(key);
         }},
        {"remove one and append it again: the count is as before",
         [](IniSection* s) {
             IniKey* key = nullptr;
             ListRemove(s->keys, &key, 3);
             ListAppend(s->keys, &key);
         }},
        {"rename in place and forget",
         [](IniSection* s) {
             IniKey* key = initest::KeyAt(s, 5);
             IniKeySetName(key, IniDupString("Key44"));
             IniIndexForget(s->keyIndex);
         }},
    };
    ExpectLookupsMatchScan("as built");
    for (const Step& step : steps) {
        step.change(section);
        ExpectLookupsMatchScan(step.what);
    }
}

TEST_F(IndexedSectionTest, IniFindKey_scansWhenTheIndexCannotCatchUp) {
    for (int i = 40; i < 200; ++i) { // past the room the table has
        IniKey* key = IniKeyCreate(("Key" + std::to_string(i)).c_str(), "w");
        ListAppend(section->keys, &key);
    }
    IniAllocFailAt(1);
    const IniKey* found = IniFindKey(section, "key150");
    IniAllocFailAt(0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "Key150");
    ExpectLookupsMatchScan("after catching up");
}

// Names that all hash alike (as names that compare equal do whatever the seed) would make
// every lookup walk them all: past a bound the table is given up and the list scanned, until
// a removal lets it be built again.
TEST(IniNameIndexTest, IniFindKey_scansWhenNamesLieTooFarFromTheirSlot) {
    IniIndexHashMask(0);
    IniSection* section = IniSectionCreate("S");
    ASSERT_NE(section, nullptr);
    const int32_t count = static_cast<int32_t>(kIniIndexLongestWalk) + 40;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = "k" + std::to_string(i);
        ASSERT_EQ(IniAppendKey(section, IniMakeKey(name.data(), name.size(), "v", 1),
                               IniNameHash(name.c_str())),
                  1);
    }
    const auto expectLookupsMatchScan = [section](const char* step) {
        for (const std::string name : {"k0", "K7", "k1030", "K1063", "k99999", " k5 "}) {
            const int32_t position = LinearFindKey(section, name.c_str());
            const IniKey* expected = position == 0 ? nullptr : initest::KeyAt(section, position);
            EXPECT_EQ(IniFindKey(section, name.c_str()), expected) << step << ": " << name;
        }
    };
    ASSERT_NE(section->keyIndex, nullptr);
    EXPECT_TRUE(section->keyIndex->abandoned);
    EXPECT_EQ(section->keyIndex->slots, nullptr) << "its memory is given back";
    expectLookupsMatchScan("given up");
    for (int32_t removed = 0; removed < 60; ++removed) {
        IniKey* key = nullptr;
        ListRemove(section->keys, &key, 1);
        IniFreeKey(key);
    }
    expectLookupsMatchScan("built again");
    EXPECT_FALSE(section->keyIndex->abandoned) << "fewer names than the bound fit again";
    EXPECT_LE(section->keyIndex->longestWalk, kIniIndexLongestWalk);
    IniFreeSection(section);
    IniIndexHashMask(0xFFFFFFFFU);
}

TEST(IniBuilderTest, IniMakeKey_holdsTrimmedNameAndUnquotedValueInOneBlock) {
    struct Case {
        const char* value;
        const char* stored;
    };
    const Case cases[] = {{"\"a b \"", "a b "}, {"\"\"", ""}, {"\"", "\""}, {"x\"", "x\""}};
    for (const Case& c : cases) {
        IniAllocFailAt(0);
        IniKey* key = IniMakeKey("Name", 4, c.value, std::char_traits<char>::length(c.value));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(IniAllocCount(), 1);
        EXPECT_STREQ(key->name, "Name");
        EXPECT_STREQ(key->value, c.stored) << c.value;
        ASSERT_EQ(IniReplaceValue(key, "\"new\"", 5), 1);
        EXPECT_STREQ(key->value, "new");
        IniFreeKey(key); // the leak checker sees the replaced value go too
    }
    IniKey* key = IniMakeKey("k", 1, "old", 3);
    IniAllocFailAt(1);
    EXPECT_EQ(IniReplaceValue(key, "new", 3), 0);
    IniAllocFailAt(0);
    EXPECT_STREQ(key->value, "old") << "a failed replacement keeps the old value";
    IniFreeKey(key);
}

// A parsed section is one block until its keys outgrow the room in it; from then on they lie
// in a block of their own, and a failed move leaves the keys where they were.
TEST(IniBuilderTest, IniMakeSection_takesOneAllocationUntilItsKeysOutgrowTheRoom) {
    IniAllocFailAt(0);
    IniSection* section = IniMakeSection("Name", 4);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(IniAllocCount(), 1);
    EXPECT_STREQ(section->name, "Name");
    EXPECT_EQ(ListCount(section->keys), 0);
    std::vector<IniKey*> made;
    for (int i = 0; i < kIniSectionKeyRoom; ++i) {
        const std::string name = "k" + std::to_string(i);
        made.push_back(IniMakeKey(name.data(), name.size(), "v", 1));
        IniAllocFailAt(0);
        ASSERT_EQ(IniAppendKey(section, made.back(), 0), 1);
        EXPECT_EQ(IniAllocCount(), 0) << "key " << i << " fits the section's room";
    }
    IniKey* late = IniMakeKey("late", 4, "v", 1);
    IniAllocFailAt(1);
    EXPECT_EQ(IniAppendKey(section, late, 0), 0) << "a full room must move out";
    IniAllocFailAt(0);
    ASSERT_EQ(ListCount(section->keys), kIniSectionKeyRoom);
    for (int i = 0; i < kIniSectionKeyRoom; ++i) {
        EXPECT_EQ(initest::KeyAt(section, i + 1), made[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(IniAppendKey(section, late, 0), 1);
    EXPECT_EQ(initest::KeyAt(section, kIniSectionKeyRoom + 1), late);
    EXPECT_EQ(IniFindKey(section, "K0"), made[0]) << "the moved keys are found";
    EXPECT_EQ(IniFindKey(section, "LATE"), late);
    IniFreeSection(section); // the leak checker sees the moved list go too

    IniAllocFailAt(1);
    EXPECT_EQ(IniMakeSection("x", 1), nullptr);
    IniAllocFailAt(0);
}

TEST(IniItemListTest, ListInitInRoom_movesToTheHeapOnlyWhenItGrowsPastTheRoom) {
    struct Owner {
        ItemList list;
        ItemListStorage header;
        int64_t room[2];
    } owner{};
    ListInitInRoom(&owner.list, &owner.header, sizeof(int64_t), 2);
    for (int64_t item = 1; item <= 5; ++item) {
        ASSERT_EQ(ListAppend(&owner.list, &item), 1);
        EXPECT_EQ(owner.list.storage == &owner.header, item <= 2) << "item " << item;
    }
    int64_t out = 0;
    ListRemove(&owner.list, &out, 1);
    EXPECT_EQ(out, 1);
    std::vector<int64_t> left;
    for (int32_t p = 1; p <= ListCount(&owner.list); ++p) {
        ListGet(&owner.list, &out, p);
        left.push_back(out);
    }
    EXPECT_EQ(left, (std::vector<int64_t>{2, 3, 4, 5}));
    ListReleaseStorage(&owner.list);

    Owner untouched{};
    ListInitInRoom(&untouched.list, &untouched.header, sizeof(int64_t), 2);
    ListReleaseStorage(&untouched.list); // frees nothing: the room is the owner's
    ListReleaseStorage(nullptr);
}

// The joining passes over a parsed key whose name was plain when it was made, so a name
// given to the key later must make it be looked at again.
TEST(IniBuilderTest, IniKeySetName_makesAPlainKeyACandidateForTheJoiningAgain) {
    EXPECT_FALSE(IniMayBeContinuationName("Key12", 5));
    EXPECT_FALSE(IniMayBeContinuationName("Msg Line", 8));
    EXPECT_FALSE(IniMayBeContinuationName("Msg line1", 9));
    EXPECT_TRUE(IniMayBeContinuationName("Msg Line1", 9));
    EXPECT_TRUE(IniMayBeContinuationName("A Line B Line01", 15)) << "the joining decides";
    EXPECT_TRUE(IniMayBeContinuationName("Msg Line1 and more", 9)) << "only the bytes given";

    IniFile* doc = IniCreate();
    ASSERT_NE(doc, nullptr);
    IniSection* section = IniMakeSection("S", 1);
    ASSERT_EQ(IniAppendSection(doc, section, 0), 1);
    const char* const names[] = {"Msg", "Plain", "Msg Line2"};
    for (const char* name : names) {
        ASSERT_EQ(IniAppendKey(section, IniMakeKey(name, std::strlen(name), name, 1), 0), 1);
    }
    IniKeySetName(initest::KeyAt(section, 1), IniDupString("Msg Line1"));
    ASSERT_EQ(IniJoinContinuationKeys(doc), 0);
    ASSERT_EQ(ListCount(section->keys), 3) << "Plain ends the run of the renamed key";
    EXPECT_STREQ(initest::KeyAt(section, 1)->name, "Msg");
    EXPECT_STREQ(initest::KeyAt(section, 2)->name, "Plain");
    EXPECT_STREQ(initest::KeyAt(section, 3)->name, "Msg Line2");

    IniKeySetName(initest::KeyAt(section, 2), IniDupString("X Line7"));
    ASSERT_EQ(IniJoinContinuationKeys(doc), 0);
    ASSERT_EQ(ListCount(section->keys), 3) << "no run starts without a number 1";
    IniKeySetName(initest::KeyAt(section, 1), IniDupString("Msg Line1"));
    ASSERT_EQ(IniJoinContinuationKeys(doc), 0);
    ASSERT_EQ(ListCount(section->keys), 1) << "the renamed plain key now extends the run";
    EXPECT_STREQ(initest::KeyAt(section, 1)->name, "Msg");
    EXPECT_STREQ(initest::KeyAt(section, 1)->value, "MPM");
    IniDestroy(doc);
}

TEST(IniBuilderTest, IniAppendKey_growsListByHalfAndFailsWithoutTrace) {
    IniSection* section = IniSectionCreate("S");
    ASSERT_NE(section, nullptr);
    int32_t resizes = 0;
    for (int i = 0; i < 1000; ++i) {
        const int32_t before = section->keys->storage->capacity;
        const std::string name = "k" + std::to_string(i);
        ASSERT_EQ(IniAppendKey(section, IniMakeKey(name.data(), name.size(), "v", 1),
                               IniNameHash(name.c_str())),
                  1);
        resizes += section->keys->storage->capacity != before ? 1 : 0;
    }
    EXPECT_LT(resizes, 20) << "a thousand appends resize the list a handful of times";
    for (int64_t n = 1; n <= 3; ++n) {
        // Fill the room, then fail each allocation the next append may need.
        while (ListCount(section->keys) < section->keys->storage->capacity) {
            ASSERT_EQ(IniAppendKey(section, IniMakeKey("x", 1, "v", 1), IniNameHash("x")), 1);
        }
        const int32_t count = ListCount(section->keys);
        const std::string late = "late" + std::to_string(n);
        IniKey* key = IniMakeKey(late.data(), late.size(), "v", 1);
        IniAllocFailAt(n);
        const int32_t appended = IniAppendKey(section, key, IniNameHash(late.c_str()));
        IniAllocFailAt(0);
        if (n == 1) {
            EXPECT_EQ(appended, 0) << "a full list must grow, so a failed first allocation fails";
        }
        EXPECT_EQ(ListCount(section->keys), count + appended);
        if (appended == 0) {
            IniFreeKey(key);
        }
        EXPECT_EQ(LinearFindKey(section, late.c_str()) != 0, appended == 1) << "allocation " << n;
        EXPECT_EQ(IniFindKey(section, late.c_str()) != nullptr, appended == 1);
    }
    IniFreeSection(section);
}

TEST(IniItemListTest, ListReserve_growsToExactRoomAndCountsRemovals) {
    ItemList* list = ListCreate(8);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListReserve(list, 10), 1);
    EXPECT_EQ(list->storage->capacity, 10);
    EXPECT_EQ(ListReserve(list, 4), 1);
    EXPECT_EQ(list->storage->capacity, 10) << "never shrinks";
    EXPECT_EQ(ListReserve(list, 0x7FFFFFFF), 0) << "past an int32 block";
    const int64_t item = 7;
    ListAppend(list, &item);
    ListAppend(list, &item);
    EXPECT_EQ(ListRemovals(list), 0U);
    int64_t out = 0;
    ListRemove(list, &out, 1);
    ListRemove(list, &out, 5); // nothing there: no removal
    EXPECT_EQ(ListRemovals(list), 1U);
    EXPECT_EQ(ListRemovals(nullptr), 0U);
    EXPECT_EQ(ListReserve(nullptr, 1), 0);
    ListDestroy(list);
}

TEST(IniItemListTest, ListRemoveRun_dropsConsecutiveItemsWithOneMove) {
    struct Case {
        int32_t position;
        int32_t count;
        std::vector<int64_t> left;
        uint32_t removals;
    };
    const Case cases[] = {
        {1, 2, {3, 4, 5}, 1},       {2, 3, {1, 5}, 1},
        {4, 2, {1, 2, 3}, 1},       {1, 5, {}, 1},
        {4, 3, {1, 2, 3, 4, 5}, 0}, {6, 1, {1, 2, 3, 4, 5}, 0},
        {2, 0, {1, 2, 3, 4, 5}, 0},
    };
    for (const Case& c : cases) {
        ItemList* list = ListCreate(sizeof(int64_t));
        for (int64_t item = 1; item <= 5; ++item) {
            ASSERT_EQ(ListAppend(list, &item), 1);
        }
        ListRemoveRun(list, c.position, c.count);
        std::vector<int64_t> left;
        for (int32_t p = 1; p <= ListCount(list); ++p) {
            int64_t item = 0;
            ListGet(list, &item, p);
            left.push_back(item);
        }
        EXPECT_EQ(left, c.left) << "from " << c.position << ", " << c.count;
        EXPECT_EQ(ListRemovals(list), c.removals);
        EXPECT_EQ(list->storage->capacity, 5);
        ListDestroy(list);
    }
}

} // namespace
