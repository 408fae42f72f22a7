// A small writer of one-line JSON documents for the --json output of rtm, so that scripts can
// read a result line by line even when an engine prints text of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The name of the next member of the enclosing object.
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    // A string, or null for a null pointer.
    JsonWriter& stringOrNull(const char* text);
    JsonWriter& boolean(bool value);
    JsonWriter& number(int64_t value);
    JsonWriter& null();

    const std::string& text() const { return text_; }

  private:
    void separate();

    std::string text_;
    // One entry per open object or array: whether a value has been written into it yet.
    std::vector<bool> hasValue_;
    bool afterKey_ = false;
};

// The schema of every rtm JSON document, which scripts check before they read one: raised
// whenever a member is removed or changes meaning (members added keep it). 2: check gives every
// host in "hosts" and machine-wide findings once in "machine"; documents carry computer and time.
constexpr int64_t kJsonSchema = 2;

// Where and when the documents of this run are written: the computer's name and the time in
// UTC as ISO 8601 ("2027-01-03T05:17:49Z"). Set once by rtm's main before any document is
// written; empty members are written as null.
struct DocumentStamp {
    std::string computer;
    std::string time;
};
void SetDocumentStamp(DocumentStamp stamp);

// The members every rtm JSON document begins with, after beginObject(): "command" (null when
// empty, as for a command line that names none), "schema", "rtmVersion", rtm.exe's file
// version (null when empty: it has none), and the stamp's "computer" and "time".
JsonWriter& WriteDocumentHead(JsonWriter& json, std::string_view command,
                              std::string_view rtmVersion);

// A run that ends without its answer as a document of its own: the head, "error" (the message,
// without "rtm COMMAND: "), "exit" (the exit status) and "clean" (false).
std::string ErrorDocument(std::string_view command, std::string_view message, int exitStatus,
                          std::string_view rtmVersion);
// A wrong command line: ErrorDocument with exit status 2.
std::string UsageErrorDocument(std::string_view command, std::string_view message,
                               std::string_view rtmVersion);
