// Lines are kept with their own endings; only the key's line is touched.
#include "fix/IniEdit.h"

#include <algorithm>
#include <vector>

namespace {

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return std::string_view();
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// The section a line opens, or nullopt.
std::optional<std::string_view> SectionOf(std::string_view line) {
    const std::string_view text = Trimmed(line);
    const std::size_t close = text.find(']');
    if (text.size() < 2 || text.front() != '[' || close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trimmed(text.substr(1, close - 1));
}

bool IsKeyLine(std::string_view line, std::string_view key) {
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        return false;
    }
    const std::size_t equals = text.find('=');
    return equals != std::string_view::npos && SameName(Trimmed(text.substr(0, equals)), key);
}

std::vector<std::string_view> Lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string_view EndingOf(std::string_view line) {
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") {
        return "\r\n";
    }
    return !line.empty() && line.back() == '\n' ? "\n" : "";
}

} // namespace

std::string EditIniKey(std::string_view bytes, std::string_view section, std::string_view key,
                       const std::optional<std::string>& value, IniReads reads) {
    const std::vector<std::string_view> lines = Lines(bytes);
    std::string_view newline = "\r\n";
    if (!lines.empty() && EndingOf(lines.front()) == "\n") {
        newline = "\n";
    }
    std::vector<std::size_t> keyLines;
    std::optional<std::size_t> sectionEnd; // the line after the last block of the section
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const std::optional<std::string_view> opened = SectionOf(lines[i])) {
            inSection = SameName(*opened, section);
        } else if (inSection && IsKeyLine(lines[i], key)) {
            keyLines.push_back(i);
        }
        if (inSection) {
            sectionEnd = i + 1;
        }
    }
    std::string out;
    const auto written = [&](std::string_view ending) {
        return std::string(key) + "=" + *value + std::string(ending);
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t replaced = keyLines.empty() || !value          ? kNone
                                 : reads == IniReads::LastOfRepeated ? keyLines.back()
                                                                     : keyLines.front();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool isKey = std::find(keyLines.begin(), keyLines.end(), i) != keyLines.end();
        if (replaced != kNone && i == replaced) {
            const std::string_view ending = EndingOf(lines[i]);
            out += written(ending.empty() ? std::string_view() : ending);
        } else if (!(isKey && !value)) {
            out += lines[i];
        }
        if (value && replaced == kNone && sectionEnd && i + 1 == *sectionEnd) {
            if (!out.empty() && out.back() != '\n') {
                out += newline;
            }
            out += written(newline);
        }
    }
    if (value && replaced == kNone && !sectionEnd) {
        if (!out.empty() && out.back() != '\n') {
            out += newline;
        }
        out += "[" + std::string(section) + "]" + std::string(newline) + written(newline);
    }
    return out;
}
