// The reader rtm fix reads its journal with: what rtm's writer writes comes back the same, and a
// damaged or crafted document is refused rather than half read.
#include "fix/JsonReader.h"
#include "output/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonReader, readsBackWhatTheWriterWrote) {
    JsonWriter json;
    json.beginObject();
    json.key("path").string("C:\\a \"b\"\n\x01");
    json.key("n").number(-42);
    json.key("yes").boolean(true);
    json.key("no").boolean(false);
    json.key("none").null();
    json.key("list").beginArray().string("x").number(7).endArray();
    json.endObject();
    const std::optional<JsonNode> node = JsonNode::Parse(json.text());
    ASSERT_TRUE(node.has_value()) << json.text();
    EXPECT_EQ((*node)["path"].string(), "C:\\a \"b\"\n\x01");
    EXPECT_EQ((*node)["n"].number(), -42);
    EXPECT_TRUE((*node)["yes"].boolean());
    EXPECT_FALSE((*node)["no"].boolean());
    EXPECT_TRUE((*node)["none"].isNull());
    EXPECT_TRUE((*node)["missing"].isNull());
    ASSERT_EQ((*node)["list"].items().size(), 2u);
    EXPECT_EQ((*node)["list"].items()[1].number(), 7);
}

TEST(JsonReader, refusesWhatIsNotOneDocument) {
    for (const char* text : {"", "{", "{\"a\":1,}", "[1 2]", "{\"a\":1} x", "\"\\q\"", "tru",
                             "{\"a\":\"\x01\"}", "{1:2}"}) {
        EXPECT_FALSE(JsonNode::Parse(text).has_value()) << text;
    }
}

TEST(JsonReader, refusesNestingDeeperThanItReads) {
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_FALSE(JsonNode::Parse(deep).has_value());
    const std::string shallow = std::string(20, '[') + std::string(20, ']');
    EXPECT_TRUE(JsonNode::Parse(shallow).has_value());
}

} // namespace
