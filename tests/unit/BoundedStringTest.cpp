// Bounded copy and append: what they write within `size` bytes, and that nothing beyond is touched.
#include "locator/BoundedString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

enum class Operation { Copy, Append };

struct BoundedCase {
    const char* name;
    Operation operation;
    const char* before; // the buffer's text before the call, written with its terminator
    std::size_t size;
    const char* source;
    const char* after; // the text expected from the start of the buffer
};

constexpr std::size_t kBufferSize = 16;
constexpr char kFill = '#';

constexpr BoundedCase kCases[] = {
    {"copySizeZeroWritesNothing", Operation::Copy, "keep", 0, "abc", "keep"},
    {"copySizeOneGivesEmptyText", Operation::Copy, "keep", 1, "abc", ""},
    {"copyExactFit", Operation::Copy, "", 6, "abcde", "abcde"},
    {"copyCutAtSizeLessOne", Operation::Copy, "", 4, "abcdef", "abc"},
    {"copyEmptySource", Operation::Copy, "keep", 8, "", ""},
    {"appendSizeZeroWritesNothing", Operation::Append, "keep", 0, "abc", "keep"},
    {"appendExactFit", Operation::Append, "ab", 6, "cde", "abcde"},
    {"appendCutAtSizeLessOne", Operation::Append, "ab", 5, "cdef", "abcd"},
    {"appendToTextFillingTheBufferCutsItFirst", Operation::Append, "abcdefgh", 4, "xy", "abc"},
    {"appendToTextOfSizeLessOneAddsNothing", Operation::Append, "abc", 4, "xy", "abc"},
    {"appendEmptySource", Operation::Append, "ab", 8, "", "ab"},
};

void PrintTo(const BoundedCase& c, std::ostream* out) {
    *out << c.name;
}

class BoundedString : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedString, writesTerminatedTextWithinSizeOnly) {
    const BoundedCase& c = GetParam();
    char buffer[kBufferSize];
    std::memset(buffer, kFill, sizeof(buffer));
    std::memcpy(buffer, c.before, std::strlen(c.before) + 1);
    char untouched[kBufferSize];
    std::memcpy(untouched, buffer, sizeof(buffer));

    char* result = c.operation == Operation::Copy ? BoundedCopy(buffer, c.size, c.source)
                                                  : BoundedAppend(buffer, c.size, c.source);

    EXPECT_EQ(result, buffer);
    EXPECT_STREQ(buffer, c.after);
    if (c.size > 0) {
        EXPECT_NE(std::memchr(buffer, '\0', c.size), nullptr) << "not terminated within size";
    }
    EXPECT_EQ(std::memcmp(buffer + c.size, untouched + c.size, kBufferSize - c.size), 0)
        << "wrote past size";
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedString, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoundedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(BoundedString, chainedAppendsJoinAPathAndStopAtTheSize) {
    char path[12] = "C:\\app";
    BoundedAppend(BoundedAppend(path, sizeof(path), "\\"), sizeof(path), "zbrt.dll");
    EXPECT_STREQ(path, "C:\\app\\zbrt");
}

} // namespace
