// The words people write for "no" and the marks of the encodings the INI reader refuses.
#include "check/SettingAdvice.h"

#include <cctype>

namespace {

// Words that mean no in plain English but are not among the library's words.
constexpr std::string_view kOtherNoWords[] = {"off",   "disabled", "disable", "none", "nope",
                                              "never", "nil",      "null",    "0.0"};

struct Mark {
    std::string_view bytes;
    const char* encoding;
};

// UTF-32 LE first: its mark begins with the UTF-16 LE one.
constexpr Mark kMarks[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32"},
    {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32"},
    {"\xFF\xFE", "UTF-16"},
    {"\xFE\xFF", "UTF-16"},
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Lower case, without a trailing comment, blanks or any number of surrounding quotes.
std::string Plain(std::string_view value) {
    const std::size_t comment = value.find_first_of(";#");
    std::string_view text = Trimmed(value.substr(0, comment));
    while (text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front()) {
        text = Trimmed(text.substr(1, text.size() - 2));
    }
    std::string plain;
    for (char c : text) {
        plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return plain;
}

bool IsLibraryNoWord(std::string_view word, NoWords libraryWords) {
    for (std::size_t i = 0; i < libraryWords.count; ++i) {
        if (word == libraryWords.words[i]) {
            return true;
        }
    }
    return false;
}

bool IsZeroWrittenAnotherWay(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0.") == std::string_view::npos &&
           word.find('0') != std::string_view::npos;
}

} // namespace

std::optional<std::string> UnicodeMarkOf(std::string_view firstBytes) {
    for (const Mark& mark : kMarks) {
        if (firstBytes.substr(0, mark.bytes.size()) == mark.bytes) {
            return std::string(mark.encoding);
        }
    }
    return std::nullopt;
}

bool LooksLikeNo(std::string_view value, NoWords libraryWords) {
    std::string raw;
    for (char c : value) {
        raw += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (IsLibraryNoWord(raw, libraryWords)) {
        return false; // the library reads it as no too
    }
    const std::string word = Plain(value);
    if (IsLibraryNoWord(word, libraryWords) || IsZeroWrittenAnotherWay(word)) {
        return true;
    }
    for (std::string_view no : kOtherNoWords) {
        if (word == no) {
            return true;
        }
    }
    return false;
}
