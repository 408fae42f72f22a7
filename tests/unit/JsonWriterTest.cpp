// The JSON writer behind rtm --json: commas and nesting, and escaping that keeps any text valid.
#include "output/JsonWriter.h"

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

// Every document opens with what it is, the schema it follows and the rtm that wrote it; what
// is not known is null, never an empty string a script could take for a value.
TEST(JsonWriter, documentHeadNamesTheCommandTheSchemaAndRtmsVersion) {
    struct Case {
        const char* command;
        const char* version;
        const char* expected;
    };
    const Case cases[] = {
        {"list", "1.0.0.0",
         R"({"command":"list","schema":2,"rtmVersion":"1.0.0.0","computer":null,"time":null})"},
        {"", "1.0.0.0",
         R"({"command":null,"schema":2,"rtmVersion":"1.0.0.0","computer":null,"time":null})"},
        {"check", "",
         R"({"command":"check","schema":2,"rtmVersion":null,"computer":null,"time":null})"},
    };
    for (const Case& c : cases) {
        JsonWriter json;
        WriteDocumentHead(json.beginObject(), c.command, c.version).endObject();
        EXPECT_EQ(json.text(), c.expected) << c.command;
    }
    // Once the run's stamp is set, every document names the computer and the time.
    SetDocumentStamp({"HOST-7", "2027-01-03T05:17:49Z"});
    JsonWriter stamped;
    WriteDocumentHead(stamped.beginObject(), "list", "1.0.0.0").endObject();
    SetDocumentStamp({});
    EXPECT_EQ(stamped.text(), R"({"command":"list","schema":2,"rtmVersion":"1.0.0.0",)"
                              R"("computer":"HOST-7","time":"2027-01-03T05:17:49Z"})");
}

// A wrong command line is one document of its own: the message as written (escaped as JSON
// escapes it), and the exit status.
TEST(JsonWriter, usageErrorDocumentCarriesTheMessageAndExitStatusTwo) {
    EXPECT_EQ(UsageErrorDocument("explain", "VERSION a\\b\x1b is refused", "1.2.3.4"),
              R"({"command":"explain","schema":2,"rtmVersion":"1.2.3.4","computer":null,)"
              R"("time":null,"error":"VERSION a\\b\u001b is refused","exit":2,"clean":false})");
}

} // namespace
