// Continuation keys: which names continue a run, how runs join, and a failed join.
#include "IniTestSupport.h"
#include "ini/IniAlloc.h"
#include "ini/IniContinuation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
using Keys = std::vector<std::pair<std::string, std::string>>;

// A document of one section per entry, holding the given keys in order.
IniFile* MakeDocument(const std::vector<Keys>& sections) {
    IniFile* doc = IniCreate();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        IniSection* section = IniSectionCreate(("S" + std::to_string(s + 1)).c_str());
        ListAppend(doc->sections, &section);
        for (const auto& [name, value] : sections[s]) {
            IniKey* key = IniKeyCreate(name.c_str(), value.c_str());
            ListAppend(section->keys, &key);
        }
    }
    return doc;
}

Keys KeysOf(const IniSection* section) {
    Keys keys;
    for (int32_t k = 1; k <= ListCount(section->keys); ++k) {
        const IniKey* key = initest::KeyAt(section, k);
        keys.emplace_back(key->name, key->value);
    }
    return keys;
}

TEST(IniContinuationTest, IniJoinContinuationKeys_joinsRunsAndLeavesOtherKeys) {
    struct Case {
        const char* what;
        Keys before;
        Keys after;
    };
    const Case cases[] = {
        {"two pieces", {{"Msg Line1", "abc"}, {"Msg Line2", "def"}}, {{"Msg", "abcdef"}}},
        {"quoted space survives", {{"Msg Line1", "\"a \""}, {"Msg Line2", "b"}}, {{"Msg", "a b"}}},
        {"two runs",
         {{"Msg Line1", "a"}, {"Msg Line2", "b"}, {"Text Line1", "c"}, {"Text Line2", "d"}},
         {{"Msg", "ab"}, {"Text", "cd"}}},
        {"later prefixes and order do not matter",
         {{"Msg Line1", "a"}, {"Other Line7", "b"}, {"X Line0", "c"}, {"Msg Line3", "d"}},
         {{"Msg", "abcd"}}},
        {"lone first key loses suffix",
         {{"Msg Line1", "v"}, {"k", "w"}},
         {{"Msg", "v"}, {"k", "w"}}},
        {"no first key, no run",
         {{"Msg Line2", "a"}, {"Msg Line3", "b"}, {"Msg Line1", "c"}},
         {{"Msg Line2", "a"}, {"Msg Line3", "b"}, {"Msg", "c"}}},
        {"plain key ends run",
         {{"Msg Line1", "a"}, {"Plain", "p"}, {"Msg Line2", "b"}},
         {{"Msg", "a"}, {"Plain", "p"}, {"Msg Line2", "b"}}},
        {"number 1 starts a new run",
         {{"A Line1", "a"}, {"A Line2", "b"}, {"B Line01", "c"}, {"B Line2", "d"}},
         {{"A", "ab"}, {"B", "cd"}}},
        {"not continuation names end run",
         {{"M Line1", "a"},
          {"M line2", "b"},
          {"M Line", "c"},
          {"M Line2a", "d"},
          {"M Line 2", "e"},
          {"M Line99999999999", "f"},
          {"A Line B Line1", "g"}},
         {{"M", "a"},
          {"M line2", "b"},
          {"M Line", "c"},
          {"M Line2a", "d"},
          {"M Line 2", "e"},
          {"M Line99999999999", "f"},
          {"A Line B Line1", "g"}}},
        {"largest int32 still continues",
         {{"M Line1", "a"}, {"M Line2147483647", "b"}, {"M Line2147483648", "c"}},
         {{"M", "ab"}, {"M Line2147483648", "c"}}},
        {"joined name may repeat a plain key",
         {{"Msg", "first"}, {"Msg Line1", "a"}, {"Msg Line2", "b"}},
         {{"Msg", "first"}, {"Msg", "ab"}}},
    };
    for (const Case& c : cases) {
        IniFile* doc = MakeDocument({c.before});
        EXPECT_EQ(IniJoinContinuationKeys(doc), 0) << c.what;
        EXPECT_EQ(KeysOf(initest::SectionAt(doc, 1)), c.after) << c.what;
        IniDestroy(doc);
    }
}

TEST(IniContinuationTest, IniJoinContinuationKeys_twoSpacesBeforeMarkerLeaveTrailingSpace) {
    IniFile* doc = MakeDocument({{{"Msg  Line1", "a"}}});
    ASSERT_EQ(IniJoinContinuationKeys(doc), 0);
    EXPECT_STREQ(initest::KeyAt(initest::SectionAt(doc, 1), 1)->name, "Msg ");
    const char* value = nullptr;
    EXPECT_EQ(IniGetValue(doc, "S1", "Msg", &value), 1);
    IniDestroy(doc);
}

TEST(IniContinuationTest, IniJoinContinuationKeys_runsNeverCrossSections) {
    IniFile* doc = MakeDocument({{{"Msg Line1", "a"}}, {{"Msg Line2", "b"}}});
    ASSERT_EQ(IniJoinContinuationKeys(doc), 0);
    EXPECT_EQ(KeysOf(initest::SectionAt(doc, 1)), (Keys{{"Msg", "a"}}));
    EXPECT_EQ(KeysOf(initest::SectionAt(doc, 2)), (Keys{{"Msg Line2", "b"}}));
    IniDestroy(doc);
}

TEST(IniContinuationTest, IniJoinContinuationKeys_outOfMemoryKeepsEarlierJoinsAndLaterRuns) {
    // A join of several keys takes one allocation, the joined value (the name is cut in
    // place): fail that of the second run.
    IniFile* doc =
        MakeDocument({{{"A Line1", "a"}, {"A Line2", "b"}}, {{"B Line1", "c"}, {"B Line2", "d"}}});
    IniAllocFailAt(2);
    EXPECT_EQ(IniJoinContinuationKeys(doc), -12);
    EXPECT_EQ(IniAllocCount(), 2) << "the join stops at the failure";
    IniAllocFailAt(0);
    EXPECT_EQ(KeysOf(initest::SectionAt(doc, 1)), (Keys{{"A", "ab"}}));
    EXPECT_EQ(KeysOf(initest::SectionAt(doc, 2)), (Keys{{"B Line1", "c"}, {"B Line2", "d"}}));
    IniDestroy(doc);
}

TEST(IniContinuationTest, IniJoinContinuationKeys_runOfOneKeyNeedsNoMemory) {
    // Its value stays as it is and its name only loses the suffix, so no failing allocation
    // can stop it.
    IniFile* doc = MakeDocument({{{"Lone Line1", "v"}, {"Plain", "p"}}, {{"T Line01", "x"}}});
    IniAllocFailAt(1);
    EXPECT_EQ(IniJoinContinuationKeys(doc), 0);
    EXPECT_EQ(IniAllocCount(), 0);
    IniAllocFailAt(0);
    EXPECT_EQ(KeysOf(initest::SectionAt(doc, 1)), (Keys{{"Lone", "v"}, {"Plain", "p"}}));
    EXPECT_EQ(KeysOf(initest::SectionAt(doc, 2)), (Keys{{"T", "x"}}));
    EXPECT_EQ(IniFindKey(initest::SectionAt(doc, 1), "lone "),
              initest::KeyAt(initest::SectionAt(doc, 1), 1));
    IniDestroy(doc);
}

} // namespace
