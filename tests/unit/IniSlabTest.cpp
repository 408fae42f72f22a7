// Record slabs: records carved from one block are freed one by one in any order, the block
// goes with the last of them (the leak checker sees it natively), large records and records
// made without a carver get blocks of their own, and a failed carve changes nothing.
#include "IniTestSupport.h"
#include "ini/IniAlloc.h"
#include "ini/IniBuilder.h"
#include "ini/IniParser.h"
#include "ini/IniSlab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IniSlabTest, IniSlabCarve_takesOneAllocationForManyRecordsAndFreesItWithTheLast) {
    IniSlabCarver carver;
    IniAllocFailAt(0);
    std::vector<IniKey*> keys;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "k" + std::to_string(i);
        keys.push_back(IniMakeKey(name.data(), name.size(), "value", 5, &carver));
        ASSERT_NE(keys.back(), nullptr);
        EXPECT_STREQ(keys.back()->name, name.c_str());
    }
    EXPECT_EQ(IniAllocCount(), 1) << "four small keys share one block";
    const IniSlab* slab = IniKeyBlockOf(keys[0])->slab;
    ASSERT_NE(slab, nullptr);
    for (IniKey* key : keys) {
        EXPECT_EQ(IniKeyBlockOf(key)->slab, slab);
    }
    EXPECT_EQ(slab->live, 5U) << "four records and the carver";

    const std::string longValue(kIniSlabLargestRecord, 'x');
    IniKey* large = IniMakeKey("big", 3, longValue.data(), longValue.size(), &carver);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(IniKeyBlockOf(large)->slab, nullptr) << "a large record has a block of its own";
    IniKey* alone = IniMakeKey("plain", 5, "v", 1);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(IniKeyBlockOf(alone)->slab, nullptr) << "without a carver, a block of its own";
    IniFreeKey(alone);

    // Freed out of order, the carver letting go between them: the block stays while any lives.
    IniFreeKey(keys[2]);
    IniSlabCarverEnd(&carver);
    IniFreeKey(keys[0]);
    IniFreeKey(keys[3]);
    EXPECT_EQ(slab->live, 1U);
    EXPECT_STREQ(keys[1]->value, "value") << "the last record is whole";
    IniFreeKey(keys[1]); // frees the block
    IniFreeKey(large);
    IniSlabCarverEnd(&carver); // nothing left to let go
}

TEST(IniSlabTest, IniSlabCarve_aFailedNewBlockLeavesTheCarverAsItWas) {
    IniSlabCarver carver;
    IniAllocFailAt(1);
    EXPECT_EQ(IniMakeKey("k", 1, "v", 1, &carver), nullptr);
    IniAllocFailAt(0);
    EXPECT_EQ(carver.current, nullptr);
    IniKey* first = IniMakeKey("k", 1, "v", 1, &carver);
    ASSERT_NE(first, nullptr);
    IniSlab* slab = carver.current;
    // Fill the block, then fail the next one: the carver keeps its block.
    std::vector<IniKey*> keys{first};
    while (carver.current == slab) {
        IniAllocFailAt(1);
        IniKey* key = IniMakeKey("k", 1, "v", 1, &carver);
        IniAllocFailAt(0);
        if (key == nullptr) {
            break;
        }
        keys.push_back(key);
    }
    EXPECT_EQ(carver.current, slab) << "a full block whose successor failed stays current";
    EXPECT_EQ(slab->live, keys.size() + 1);
    IniSection* section = IniMakeSection("S", 1, &carver);
    ASSERT_NE(section, nullptr);
    EXPECT_NE(carver.current, slab) << "the next carve starts a block";
    for (IniKey* key : keys) {
        IniFreeKey(key);
    }
    IniSlabCarverEnd(&carver);
    IniFreeSection(section);
}

// Records outlive the document they were parsed into when they are taken out of it first.
TEST(IniSlabTest, ParsedRecords_canBeFreedAfterTheirDocument) {
    initest::TempPath path("[A]\na=1\nb=2\n[B]\nc=3\n");
    IniFile* doc = IniCreate();
    ASSERT_EQ(IniLoadFile(doc, path.c_str()), 0);
    ASSERT_EQ(ListCount(doc->sections), 2);
    IniSection* kept = nullptr;
    ListRemove(doc->sections, &kept, 1);
    IniKey* key = nullptr;
    ListRemove(kept->keys, &key, 2);
    IniDestroy(doc);
    EXPECT_STREQ(kept->name, "A");
    EXPECT_STREQ(initest::KeyAt(kept, 1)->value, "1");
    EXPECT_STREQ(key->name, "b");
    IniFreeKey(key);
    IniFreeSection(kept); // the last records: their block goes too
}

} // namespace
