// One-line JSON: commas between values, and strings escaped so that any path stays valid JSON.
#include "output/JsonWriter.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Narrow text on Windows is in the ANSI code page; JSON is UTF-8.
std::string ToUtf8(std::string_view text) {
#ifdef _WIN32
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (wide <= 0) {
        return std::string(text);
    }
    std::wstring converted(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, converted.data(), wide);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, converted.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, converted.data(), wide, result.data(), bytes, nullptr, nullptr);
    return result;
#else
    return std::string(text);
#endif
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

void AppendEscaped(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
}

} // namespace

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasValue_.empty()) {
        if (hasValue_.back()) {
            text_ += ',';
        }
        hasValue_.back() = true;
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    text_ += '{';
    hasValue_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    text_ += '}';
    hasValue_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    text_ += '[';
    hasValue_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    text_ += ']';
    hasValue_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    text_ += '"';
    AppendEscaped(text_, name);
    text_ += "\":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    text_ += '"';
    AppendEscaped(text_, IsAscii(text) ? std::string(text) : ToUtf8(text));
    text_ += '"';
    return *this;
}

JsonWriter& JsonWriter::stringOrNull(const char* text) {
    return text != nullptr ? string(text) : null();
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::number(int64_t value) {
    separate();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    text_ += "null";
    return *this;
}

namespace {

JsonWriter& TextOrNull(JsonWriter& json, std::string_view text) {
    return text.empty() ? json.null() : json.string(text);
}

DocumentStamp& Stamp() {
    static DocumentStamp stamp;
    return stamp;
}

} // namespace

void SetDocumentStamp(DocumentStamp stamp) {
    Stamp() = std::move(stamp);
}

JsonWriter& WriteDocumentHead(JsonWriter& json, std::string_view command,
                              std::string_view rtmVersion) {
    TextOrNull(json.key("command"), command);
    json.key("schema").number(kJsonSchema);
    TextOrNull(json.key("rtmVersion"), rtmVersion);
    TextOrNull(json.key("computer"), Stamp().computer);
    return TextOrNull(json.key("time"), Stamp().time);
}

std::string ErrorDocument(std::string_view command, std::string_view message, int exitStatus,
                          std::string_view rtmVersion) {
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), command, rtmVersion);
    json.key("error").string(message);
    json.key("exit").number(exitStatus);
    json.key("clean").boolean(false);
    return json.endObject().text();
}

std::string UsageErrorDocument(std::string_view command, std::string_view message,
                               std::string_view rtmVersion) {
    return ErrorDocument(command, message, 2, rtmVersion);
}
