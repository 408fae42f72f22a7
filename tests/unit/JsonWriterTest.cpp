// The JSON writer behind rtm --json: commas and nesting, and escaping that keeps any text valid.
#include "JsonWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, separatesMembersAndItemsAtEveryLevel) {
    JsonWriter json;
    json.beginObject();
    json.key("a").number(-1);
    json.key("b").beginArray().boolean(true).null().beginObject().endObject().endArray();
    json.key("c").stringOrNull(nullptr);
    json.key("d").beginArray().endArray();
    json.endObject();
    EXPECT_EQ(json.text(), R"({"a":-1,"b":[true,null,{}],"c":null,"d":[]})");
}

TEST(JsonWriter, escapesQuotesBackslashesAndControlCharacters) {
    JsonWriter json;
    json.beginArray().string("C:\\a \"b\"\r\n\t\x01").string(std::string("x\0y", 3)).endArray();
    EXPECT_EQ(json.text(), R"(["C:\\a \"b\"\u000d\u000a\u0009\u0001","x\u0000y"])");
}

} // namespace
