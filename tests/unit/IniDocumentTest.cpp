// INI document: name comparison, trimming, quote stripping, record construction and lookups.
#include "IniTestSupport.h"
#include "ini/IniDocument.h"

#include <gtest/gtest.h>

#include "ini/IniAlloc.h"
#include <string>

namespace {
using initest::KeyAt;

struct OwnedText {
    explicit OwnedText(char* text) : text(text) {}
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { IniFree(text); }
    char* text;
};

TEST(IniStringsTest, IniCompareNames_foldsAsciiCaseAndIgnoresOuterWhitespace) {
    struct Case {
        const char* a;
        const char* b;
        int32_t expected;
    };
    const Case cases[] = {
        {"Settings", "  settings  ", 0},
        {"abc", "ABC\t", 0},
        {"", "   ", 0},
        {"\v\fKey", "KEY\r\n", 0},
        {"abc", "abcd", -1},
        {"abcd", "abc", 1},
        {"a b", "a  b", 1},
        {"a  b", "a b", -1},
        {"abc", "abd", -1},
        {"\xE9t\xE9", "\xE9T\xE9", 0},
        {"\xE9", "\xC9", 1}, // no folding above ASCII, compared unsigned
        {"a", "\xE9", -1},
        {"[", "{", -1}, // '[' must not fold to '{'
        {nullptr, nullptr, 0},
        {nullptr, "", -1},
        {"", nullptr, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniCompareNames(c.a, c.b), c.expected)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

TEST(IniStringsTest, IniDupTrimmed_removesOuterWhitespaceOnly) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {Case{"  a b \t", "a b"}, Case{" \t\v\f\r\n ", ""}, Case{"", ""},
                          Case{"x", "x"}, Case{"\xA0y\xA0", "\xA0y\xA0"}}) {
        OwnedText copy(IniDupTrimmed(c.text));
        ASSERT_NE(copy.text, nullptr);
        EXPECT_STREQ(copy.text, c.expected);
    }
}

TEST(IniStringsTest, IniSkipSpaceAndDupString_handleNullAndEmpty) {
    const char* text = " \tx ";
    EXPECT_EQ(IniSkipSpace(text), text + 2);
    EXPECT_EQ(IniSkipSpace(static_cast<const char*>(nullptr)), nullptr);
    const char* blank = "  ";
    EXPECT_EQ(*IniSkipSpace(blank), '\0');
    EXPECT_EQ(IniDupString(nullptr), nullptr);
    OwnedText copy(IniDupString(" as is "));
    EXPECT_STREQ(copy.text, " as is ");
}

TEST(IniStringsTest, IniStripQuotes_removesOnePairOfSurroundingDoubleQuotes) {
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"\"abc\"", "abc"}, {"\"\"", ""},         {"\"\"abc\"\"", "\"abc\""},
        {"\"", "\""},       {"\"abc", "\"abc"},   {"abc\"", "abc\""},
        {"'abc'", "'abc'"}, {"\"a\"b\"", "a\"b"}, {"\" x \"", " x "},
    };
    for (const Case& c : cases) {
        IniKey* key = IniKeyCreate("k", "");
        ASSERT_NE(key, nullptr);
        IniFree(key->value);
        key->value = IniDupString(c.value);
        IniStripQuotes(key);
        EXPECT_STREQ(key->value, c.expected) << c.value;
        IniFreeKey(key);
    }
}

TEST(IniRecordsTest, IniKeyCreate_trimsThenStripsQuotes) {
    IniKey* key = IniKeyCreate(" k ", "  \"v \"  ");
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->name, "k");
    EXPECT_STREQ(key->value, "v ");
    IniFreeKey(key);
}

class IniLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        doc = IniCreate();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->currentSection, nullptr);
        alpha = AddSection(" Alpha ");
        beta = AddSection("Beta");
        AddKey(alpha, "Key", "value");
        AddKey(alpha, "Empty", "");
    }
    void TearDown() override { IniDestroy(doc); }

    IniSection* AddSection(const char* name) {
        IniSection* section = IniSectionCreate(name);
        EXPECT_NE(section, nullptr);
        EXPECT_EQ(ListAppend(doc->sections, &section), 1);
        return section;
    }
    void AddKey(IniSection* section, const char* name, const char* value) {
        IniKey* key = IniKeyCreate(name, value);
        EXPECT_NE(key, nullptr);
        EXPECT_EQ(ListAppend(section->keys, &key), 1);
    }

    IniFile* doc = nullptr;
    IniSection* alpha = nullptr;
    IniSection* beta = nullptr;
};

TEST_F(IniLookupTest, IniFindSection_remembersFoundSectionAndKeepsItOnMiss) {
    EXPECT_STREQ(alpha->name, "Alpha");
    EXPECT_EQ(IniFindSection(doc, "beta"), beta);
    EXPECT_EQ(doc->currentSection, beta);
    EXPECT_EQ(IniFindSection(doc, "missing"), nullptr);
    EXPECT_EQ(doc->currentSection, beta);
    EXPECT_EQ(IniFindSection(doc, " ALPHA"), alpha);
    EXPECT_EQ(doc->currentSection, alpha);
}

TEST_F(IniLookupTest, IniFindSection_answersFromRememberedSectionWithoutScanning) {
    ASSERT_EQ(IniFindSection(doc, "alpha"), alpha);
    // Hide alpha from the list: only the remembered pointer can still find it.
    IniSection* removed = nullptr;
    ListRemove(doc->sections, &removed, 1);
    EXPECT_EQ(IniFindSection(doc, "ALPHA"), alpha);
    ListAppend(doc->sections, &removed);
}

TEST_F(IniLookupTest, IniGetValue_findsKeysIgnoringCaseAndReportsMissingOnes) {
    const char* value = "untouched";
    EXPECT_EQ(IniGetValue(doc, "alpha", "KEY", &value), 1);
    EXPECT_STREQ(value, "value");
    EXPECT_EQ(IniGetValue(doc, "alpha", "empty", &value), 1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(IniGetValue(doc, "alpha", "nokey", &value), 0);
    EXPECT_EQ(value, nullptr);
    value = "untouched";
    EXPECT_EQ(IniGetValue(doc, "nosection", "Key", &value), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(IniKeyExists(doc, "Alpha", "key"), 1);
    EXPECT_EQ(IniKeyExists(doc, "Beta", "key"), 0);
    EXPECT_EQ(IniFindKey(nullptr, "key"), nullptr);
    EXPECT_EQ(IniFindKey(alpha, "Empty"), KeyAt(alpha, 2));
}

TEST(IniRecordsTest, IniDestroy_ignoresNullAndFreesSectionsWithoutKeys) {
    IniDestroy(nullptr);
    IniFreeSection(nullptr);
    IniFreeKey(nullptr);
    IniFile* doc = IniCreate();
    ASSERT_NE(doc, nullptr);
    IniSection* section = IniSectionCreate("empty");
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(ListAppend(doc->sections, &section), 1);
    IniDestroy(doc); // the leak checker proves everything went
}

} // namespace
