// Strict recursive-descent parsing of JSON text (objects, arrays, strings with escapes,
// numbers, true, false, null), enough to tell whether a tool's output is valid JSON.
#include "JsonValue.h"

#include <utility>

#include <cstdlib>

class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    std::optional<JsonValue> document() {
        std::optional<JsonValue> value = parseValue();
        skipSpace();
        return value && position_ == text_.size() ? value : std::nullopt;
    }

  private:
    void skipSpace() {
        while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                            text_[position_] == '\n' || text_[position_] == '\r')) {
            ++position_;
        }
    }

    bool consume(const std::string& word) {
        if (text_.compare(position_, word.size(), word) != 0) {
            return false;
        }
        position_ += word.size();
        return true;
    }

    std::optional<JsonValue> parseValue() {
        skipSpace();
        if (position_ >= text_.size()) {
            return std::nullopt;
        }
        JsonValue value;
        const char c = text_[position_];
        if (c == '{') {
            return parseObject();
        }
        if (c == '[') {
            return parseArray();
        }
        if (c == '"') {
            std::optional<std::string> text = parseString();
            if (!text) {
                return std::nullopt;
            }
            value.type_ = JsonValue::Type::String;
            value.string_ = *text;
            return value;
        }
        for (const bool word : {true, false}) {
            if (consume(word ? "true" : "false")) {
                value.type_ = JsonValue::Type::Boolean;
                value.boolean_ = word;
                return value;
            }
        }
        if (consume("null")) {
            return value;
        }
        return parseNumber();
    }

    std::optional<JsonValue> parseNumber() {
        const char* start = text_.c_str() + position_;
        char* end = nullptr;
        const double number = std::strtod(start, &end);
        if (end == start || (*start != '-' && (*start < '0' || *start > '9'))) {
            return std::nullopt;
        }
        position_ += static_cast<std::size_t>(end - start);
        JsonValue value;
        value.type_ = JsonValue::Type::Number;
        value.number_ = number;
        return value;
    }

    std::optional<std::string> parseString() {
        std::string result;
        ++position_; // the opening quote
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"') {
                return result;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return std::nullopt;
            }
            if (c != '\\') {
                result += c;
                continue;
            }
            if (position_ >= text_.size()) {
                return std::nullopt;
            }
            const char escaped = text_[position_++];
            const std::string simple = "\"\\/bfnrt";
            const std::string meaning = "\"\\/\b\f\n\r\t";
            const std::size_t index = simple.find(escaped);
            if (index != std::string::npos) {
                result += meaning[index];
            } else if (escaped == 'u' && position_ + 4 <= text_.size()) {
                const unsigned long code =
                    std::strtoul(text_.substr(position_, 4).c_str(), nullptr, 16);
                position_ += 4;
                // The tool writes only control characters this way.
                result += static_cast<char>(code);
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<JsonValue> parseArray() {
        JsonValue value;
        value.type_ = JsonValue::Type::Array;
        ++position_;
        skipSpace();
        if (consume("]")) {
            return value;
        }
        do {
            std::optional<JsonValue> item = parseValue();
            if (!item) {
                return std::nullopt;
            }
            value.items_.push_back(*item);
            skipSpace();
        } while (consume(","));
        return consume("]") ? std::optional<JsonValue>(value) : std::nullopt;
    }

    std::optional<JsonValue> parseObject() {
        JsonValue value;
        value.type_ = JsonValue::Type::Object;
        ++position_;
        skipSpace();
        if (consume("}")) {
            return value;
        }
        do {
            skipSpace();
            if (position_ >= text_.size() || text_[position_] != '"') {
                return std::nullopt;
            }
            std::optional<std::string> name = parseString();
            skipSpace();
            if (!name || !consume(":")) {
                return std::nullopt;
            }
            std::optional<JsonValue> member = parseValue();
            if (!member) {
                return std::nullopt;
            }
            value.members_[*name] = *member;
            skipSpace();
        } while (consume(","));
        return consume("}") ? std::optional<JsonValue>(value) : std::nullopt;
    }

    const std::string& text_;
    std::size_t position_ = 0;
};

std::optional<JsonValue> JsonValue::Parse(const std::string& text) {
    return JsonParser(text).document();
}

const JsonValue& JsonValue::operator[](const std::string& name) const {
    static const JsonValue kNull;
    const auto found = members_.find(name);
    return found != members_.end() ? found->second : kNull;
}

JsonValue JsonValue::Array(std::vector<JsonValue> items) {
    JsonValue array;
    array.type_ = Type::Array;
    array.items_ = std::move(items);
    return array;
}

JsonValue JsonValue::with(const std::string& name, JsonValue value) const {
    JsonValue copy = *this;
    copy.type_ = Type::Object;
    copy.members_[name] = std::move(value);
    return copy;
}
