// A small JSON reader for checking the --json output of rtm: parses one document into a tree
// of values and answers lookups by member name and index.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class JsonValue {
  public:
    enum class Type { Null, Boolean, Number, String, Array, Object };

    // The whole text must be one JSON value; nullopt when it is not valid JSON.
    static std::optional<JsonValue> Parse(const std::string& text);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool boolean() const { return boolean_; }
    double number() const { return number_; }
    const std::string& string() const { return string_; }
    const std::vector<JsonValue>& items() const { return items_; }
    // A member of an object; a null value when there is none.
    const JsonValue& operator[](const std::string& name) const;
    bool has(const std::string& name) const { return members_.count(name) != 0; }
    const std::map<std::string, JsonValue>& members() const { return members_; }

    // Built values, for tests that join parts of a document: an array of `items`, and a copy of
    // this object with `name` set to `value`.
    static JsonValue Array(std::vector<JsonValue> items);
    JsonValue with(const std::string& name, JsonValue value) const;

  private:
    friend class JsonParser;
    Type type_ = Type::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonValue> items_;
    std::map<std::string, JsonValue> members_;
};
