// Rows of the one table that tools/bench.sh prints, and the number formats they use; shared by
// the native and the Windows benchmark programs.
#pragma once

#include <cstdio>
#include <string>

// Columns: what was measured | the library's figure | what it is compared with | that figure |
// how the two relate. tools/bench.sh prints the header once above every program's rows.
inline void PrintRow(const std::string& benchmark, const std::string& library,
                     const std::string& baseline, const std::string& baselineFigure,
                     const std::string& relation) {
    std::printf("| %s | %s | %s | %s | %s |\n", benchmark.c_str(), library.c_str(),
                baseline.c_str(), baselineFigure.c_str(), relation.c_str());
    std::fflush(stdout);
}

inline std::string FormatNumber(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

inline std::string FormatRate(double value, const char* unit) {
    const int decimals = value >= 100 ? 0 : (value >= 10 ? 1 : 2);
    return FormatNumber(value, decimals) + " " + unit;
}

// "1.84x"; below 1 the library is the slower one.
inline std::string FormatRatio(double ratio) {
    return FormatNumber(ratio, 2) + "x";
}

inline std::string FormatTime(double seconds) {
    if (seconds >= 1.0) {
        return FormatNumber(seconds, 2) + " s";
    }
    if (seconds >= 1e-3) {
        return FormatNumber(seconds * 1e3, seconds >= 1e-1 ? 0 : 2) + " ms";
    }
    if (seconds >= 1e-6) {
        return FormatNumber(seconds * 1e6, 2) + " us";
    }
    return FormatNumber(seconds * 1e9, 1) + " ns";
}

// 100000 -> "100,000"
inline std::string FormatCount(unsigned long long count) {
    std::string digits = std::to_string(count);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}
