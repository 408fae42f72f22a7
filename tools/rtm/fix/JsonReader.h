// A small reader of the JSON rtm writes itself: fix reads its journal back and a saved plan
// (rtm check --json) with it. Strings come back in the ANSI code page, as rtm's paths are.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class JsonNode {
  public:
    enum class Type { Null, Boolean, Number, String, Array, Object };

    // The whole text must be one JSON value; nullopt when it is not valid JSON.
    static std::optional<JsonNode> Parse(std::string_view text);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isString() const { return type_ == Type::String; }
    bool boolean() const { return boolean_; }
    double number() const { return number_; }
    const std::string& string() const { return string_; }
    const std::vector<JsonNode>& items() const { return items_; }
    // A member of an object; a null node when there is none.
    const JsonNode& operator[](const std::string& name) const;
    bool has(const std::string& name) const { return members_.count(name) != 0; }
    const std::map<std::string, JsonNode>& members() const { return members_; }

  private:
    friend class JsonParser;
    Type type_ = Type::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonNode> items_;
    std::map<std::string, JsonNode> members_;
};
