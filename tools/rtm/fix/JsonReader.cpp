// A recursive-descent reader, bounded in depth so that a crafted file cannot exhaust the stack.
#include "fix/JsonReader.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Turns JSON text into a tree of JsonNode values. JsonNode::Parse hands the text to a JsonParser,
// whose methods share one position, at_, that only moves forward; a method that meets something it
// does not expect returns false, and that false travels up to document(), which answers nullopt.
// value() picks a reader by the next character, and members() and elements() call back into
// value() one level deeper. Strings are gathered as UTF-8 and converted to the ANSI code page once
// complete. The nodes own their strings, so the tree does not depend on the text after parsing.
constexpr int kMaxDepth = 64;

// JSON is UTF-8; rtm's narrow text is in the ANSI code page on Windows.
std::string FromUtf8(const std::string& text) {
#ifdef _WIN32
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // Empty text ends up here too, because the system call refuses a length of zero; it is
    // returned as it came.
    if (wide <= 0) {
        return text;
    }
    std::wstring converted(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, converted.data(), wide);
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, converted.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_ACP, 0, converted.data(), wide, result.data(), bytes, nullptr, nullptr);
    return result;
#else
    return text;
#endif
}

// Writes one code point as one to four UTF-8 bytes, by its range: 0xE9 becomes C3 A9, and 0x1F600
// becomes F0 9F 98 80.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    std::optional<JsonNode> document() {
        JsonNode node;
        if (!value(node, 0)) {
            return std::nullopt;
        }
        space();
        // Anything but whitespace after the value makes the whole text invalid, so "{} x" is
        // refused.
        if (at_ != text_.size()) {
            return std::nullopt;
        }
        return node;
    }

  private:
    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Skips whitespace before it looks, so callers need not do so around punctuation. On a
    // mismatch the character stays unread for the next attempt.
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Moves on only on a full match, so value() can try one word after another from the same
    // place. What follows the word is left to the caller: in "[truex]" elements() finds neither a
    // comma nor a bracket and fails.
    bool word(std::string_view name) {
        if (text_.substr(at_, name.size()) != name) {
            return false;
        }
        at_ += name.size();
        return true;
    }

    bool hex4(unsigned& code) {
        if (at_ + 4 > text_.size()) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    bool escape(std::string& out) {
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u': {
            unsigned code = 0;
            if (!hex4(code)) {
                return false;
            }
            if (code >= 0xD800 && code < 0xDC00 && word("\\u")) {
                unsigned low = 0;
                if (!hex4(low) || low < 0xDC00 || low >= 0xE000) {
                    return false;
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(out, code);
            return true;
        }
        default:
            return false;
        }
    }

    bool string(std::string& out) {
        if (!take('"')) {
            return false;
        }
        std::string utf8;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                // Converted only at the closing quote, so that raw bytes and decoded escapes go
                // through as one text and no multi-byte character is split. Until then `out` is
                // untouched.
                out = FromUtf8(utf8);
                return true;
            }
            // JSON allows control characters in a string only as escapes; the cast keeps UTF-8
            // bytes from 0x80 up from counting as negative where char is signed.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                utf8 += c;
            } else if (!escape(utf8)) {
                return false;
            }
        }
        return false;
    }

    bool number(JsonNode& node) {
        const std::size_t start = at_;
        // Takes every character a number could hold and lets strtod judge the run: it must use all
        // of it, so "1-2" fails, as strtod stops after the 1.
        while (at_ < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
        if (at_ == start) {
            return false;
        }
        const std::string digits(text_.substr(start, at_ - start));
        char* end = nullptr;
        node.number_ = std::strtod(digits.c_str(), &end);
        node.type_ = JsonNode::Type::Number;
        return end == digits.c_str() + digits.size();
    }

    bool members(JsonNode& node, int depth) {
        node.type_ = JsonNode::Type::Object;
        if (take('}')) {
            return true;
        }
        // A comma must be followed by another member, so "{"a":1,}" fails when string() finds no
        // quote.
        do {
            std::string name;
            JsonNode member;
            if (!string(name) || !take(':') || !value(member, depth + 1)) {
                return false;
            }
            // When a name occurs twice, the last value replaces the earlier one.
            node.members_[name] = std::move(member);
        } while (take(','));
        return take('}');
    }

    bool elements(JsonNode& node, int depth) {
        node.type_ = JsonNode::Type::Array;
        if (take(']')) {
            return true;
        }
        do {
            JsonNode item;
            if (!value(item, depth + 1)) {
                return false;
            }
            node.items_.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }

    bool value(JsonNode& node, int depth) {
        // The outermost value has depth 0, so 65 nested arrays still pass and a value inside the
        // innermost, at depth 65, is refused.
        if (depth > kMaxDepth) {
            return false;
        }
        space();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            return members(node, depth);
        }
        if (c == '[') {
            ++at_;
            return elements(node, depth);
        }
        if (c == '"') {
            node.type_ = JsonNode::Type::String;
            return string(node.string_);
        }
        if (word("true") || word("false")) {
            node.type_ = JsonNode::Type::Boolean;
            // The word is already consumed, so its last two letters tell which it was: "ue" for
            // true, "se" for false.
            node.boolean_ = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return true;
        }
        // The node needs no change, as a new JsonNode already has type Null.
        if (word("null")) {
            return true;
        }
        return number(node);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<JsonNode> JsonNode::Parse(std::string_view text) {
    return JsonParser(text).document();
}

// The shared null node lives as long as the program, so lookups can be chained, as in
// node["a"]["b"], without testing each level. A node that is not an object has no members and
// gives the same answer.
const JsonNode& JsonNode::operator[](const std::string& name) const {
    static const JsonNode kNull;
    const auto found = members_.find(name);
    return found == members_.end() ? kNull : found->second;
}
