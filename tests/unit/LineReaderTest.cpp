// Line reader: break characters and pairs, block boundaries, lines in pieces, the end of the
// stream, read errors, and a break right after a full buffer.
#include "IniTestSupport.h"
#include "ini/LineReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
using initest::MemoryStream;

struct Call {
    std::string text;
    int32_t status = 0;
    int32_t end = 0;
    int32_t complete = 0;
    int32_t lineNumber = -1;
};

class LineReaderTest : public ::testing::Test {
  protected:
    void Open(std::string data, std::size_t chunk = kLineReaderBlockSize) {
        stream.data = std::move(data);
        stream.chunk = chunk;
        reader = LineReaderCreate(MemoryStream::Read, &stream);
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override { LineReaderDestroy(reader); }

    // One call with a fresh buffer of the given capacity.
    Call ReadOnce(int32_t capacity) {
        std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '#');
        Call call;
        call.status = LineReaderReadLine(reader, buffer.data(), capacity, &call.end, &call.complete,
                                         &call.lineNumber);
        call.text = buffer.data();
        return call;
    }

    // Reads every line as the parser does: a buffer of 256 that doubles when a line goes on.
    std::vector<std::string> ReadLines() {
        std::vector<std::string> lines;
        for (;;) {
            std::vector<char> buffer(256);
            int32_t end = 0, complete = 0, number = 0;
            int32_t status =
                LineReaderReadLine(reader, buffer.data(), 255, &end, &complete, &number);
            bool endInContinuation = false;
            while (status >= 0 && complete == 0 && end == 0) {
                const std::size_t old = buffer.size();
                buffer.resize(old * 2);
                status = LineReaderReadLine(reader, buffer.data() + old - 1,
                                            static_cast<int32_t>(old), &end, &complete, &number);
                endInContinuation = end != 0;
            }
            EXPECT_GE(status, 0);
            if (status < 0 || (end != 0 && !endInContinuation)) {
                return lines;
            }
            lines.emplace_back(buffer.data());
            if (endInContinuation) {
                return lines;
            }
        }
    }

    MemoryStream stream;
    LineReader* reader = nullptr;
};

TEST_F(LineReaderTest, LineReader_createSetsUpEmptyStateAndOwnBlock) {
    Open("");
    EXPECT_EQ(reader->stream, &stream);
    EXPECT_EQ(reader->cursor, reader->block);
    EXPECT_EQ(reader->remaining, 0u);
    EXPECT_EQ(reader->lineCount, 0);
    EXPECT_EQ(reader->lastBreak, 0);
}

TEST_F(LineReaderTest, LineReader_everyBreakStyleGivesSameLinesAtAnyBlockSize) {
    using namespace std::string_literals;
    const std::vector<std::string> inputs = {
        "one\ntwo\n\nfour"s, "one\r\ntwo\r\n\r\nfour"s, "one\n\rtwo\n\r\n\rfour"s,
        "one\rtwo\r\rfour"s, "one\0two\0\0four"s,
    };
    for (const std::string& input : inputs) {
        for (std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{2084}}) {
            LineReaderDestroy(reader);
            stream = MemoryStream{};
            Open(input, chunk);
            EXPECT_EQ(ReadLines(), (std::vector<std::string>{"one", "two", "", "four"}))
                << "input of " << input.size() << " bytes, chunk " << chunk;
        }
    }
}

TEST_F(LineReaderTest, LineReader_doubledBreakAfterTextEndsLineAndOneEmptyLine) {
    using namespace std::string_literals;
    for (const std::string& input : {"a\r\rb"s, "a\n\nb"s, "a\0\0b"s}) {
        LineReaderDestroy(reader);
        stream = MemoryStream{};
        Open(input);
        EXPECT_EQ(ReadLines(), (std::vector<std::string>{"a", "", "b"}));
    }
}

TEST_F(LineReaderTest, LineReader_emptyStreamReportsEndAtLineZero) {
    Open("");
    const Call call = ReadOnce(255);
    EXPECT_EQ(call.end, 1);
    EXPECT_EQ(call.complete, 0);
    EXPECT_EQ(call.lineNumber, 0);
    EXPECT_EQ(call.text, "");
    EXPECT_EQ(call.status, 0);
}

TEST_F(LineReaderTest, LineReader_lastLineNeedsNoBreakAndEndIsReportedAgain) {
    Open("abc");
    Call call = ReadOnce(255);
    EXPECT_EQ(call.text, "abc");
    EXPECT_EQ(call.complete, 1);
    EXPECT_EQ(call.lineNumber, 1);
    for (int i = 0; i < 2; ++i) {
        call = ReadOnce(255);
        EXPECT_EQ(call.end, 1);
        EXPECT_EQ(call.text, "");
        EXPECT_EQ(call.lineNumber, 1);
    }
}

TEST_F(LineReaderTest, LineReader_secondHalfOfPairIsDroppedBeforeEnd) {
    Open("abc\r\n");
    EXPECT_EQ(ReadOnce(255).text, "abc");
    const Call call = ReadOnce(255);
    EXPECT_EQ(call.end, 1);
    EXPECT_EQ(call.complete, 0);
    EXPECT_EQ(call.lineNumber, 1);
}

TEST_F(LineReaderTest, LineReader_startOfStreamComparesAgainstNul) {
    using namespace std::string_literals;
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    for (const Case& c :
         {Case{"\nabc"s, {"abc"}}, Case{"\r\nabc"s, {"", "abc"}}, Case{"\0abc"s, {"", "abc"}}}) {
        LineReaderDestroy(reader);
        stream = MemoryStream{};
        Open(c.input);
        EXPECT_EQ(ReadLines(), c.lines) << c.input.size() << " bytes";
    }
    LineReaderDestroy(reader);
    stream = MemoryStream{};
    Open("\nabc");
    EXPECT_EQ(ReadOnce(255).lineNumber, 1) << "the text after the dropped LF is line 1";
}

TEST_F(LineReaderTest, LineReader_longLineComesInPiecesAndNumberAdvancesAtItsEnd) {
    Open("abcdefg\nh\n");
    char buffer[16] = {};
    int32_t end = 0, complete = 0, number = -1;
    EXPECT_EQ(LineReaderReadLine(reader, buffer, 4, &end, &complete, &number), 0);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(LineReaderReadLine(reader, buffer + 4, 8, &end, &complete, &number), 0);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(ReadOnce(8).text, "h");
}

TEST_F(LineReaderTest, LineReader_crLfSplitAcrossBlocksEndsOneLine) {
    // The CR is the last byte of the first 2084-byte block, its LF the first of the next.
    const std::string first(2083, 'x');
    Open(first + "\r\nnext\r\n");
    EXPECT_EQ(ReadLines(), (std::vector<std::string>{first, "next"}));
    EXPECT_EQ(stream.refills, 3);
}

TEST_F(LineReaderTest, LineReader_breakAfterFullBufferEndsLineForEveryBreakStyle) {
    // A line of exactly the capacity: its break opens the continuation call and must end it,
    // also on the first line (where the last break is still NUL) and for CR LF / LF CR pairs.
    const std::string full(255, 'a');
    for (const char* breakChars : {"\n", "\r\n", "\n\r", "\r"}) {
        const std::string b = breakChars;
        LineReaderDestroy(reader);
        stream = MemoryStream{};
        Open(full + b + "[S]" + b + full + b + "k=v" + b);
        EXPECT_EQ(ReadLines(), (std::vector<std::string>{full, "[S]", full, "k=v"}))
            << "break of " << b.size() << " bytes";
    }
}

TEST_F(LineReaderTest, LineReader_continuationCallStartingWithBreakCompletesEmptyText) {
    Open(std::string(4, 'a') + "\nb");
    Call call = ReadOnce(4);
    EXPECT_EQ(call.complete, 0);
    call = ReadOnce(4);
    EXPECT_EQ(call.text, "");
    EXPECT_EQ(call.complete, 1);
    EXPECT_EQ(call.lineNumber, 1);
    EXPECT_EQ(reader->lastBreak, '\n');
    EXPECT_EQ(ReadOnce(4).text, "b");
}

TEST_F(LineReaderTest, LineReader_lastLineOfExactCapacityThenEnd) {
    Open("abcd");
    Call call = ReadOnce(4);
    EXPECT_EQ(call.text, "abcd");
    EXPECT_EQ(call.complete, 0);
    call = ReadOnce(4);
    EXPECT_EQ(call.end, 1);
    EXPECT_EQ(call.text, "");
    EXPECT_EQ(call.lineNumber, 0);
}

TEST_F(LineReaderTest, LineReader_readErrorMidLineKeepsTextAndLineNumber) {
    Open("one\ntwo and more\n", 8);
    stream.failAt = 8; // "one\ntwo " arrives, then the stream fails
    stream.error = -5002;
    EXPECT_EQ(ReadOnce(255).text, "one");
    Call call = ReadOnce(255);
    EXPECT_EQ(call.status, -5002);
    EXPECT_EQ(call.text, "two ");
    EXPECT_EQ(call.complete, 0);
    EXPECT_EQ(call.end, 0);
    EXPECT_EQ(call.lineNumber, -1) << "not written on error";
    EXPECT_EQ(reader->lineCount, 1);
}

TEST_F(LineReaderTest, LineReader_callbackErrorCodeIsPassedOnUnchanged) {
    Open("x");
    stream.failAt = 0;
    stream.error = -77;
    EXPECT_EQ(ReadOnce(255).status, -77);
}

TEST(FileReadBlockTest, FileReadBlock_readsBytesThenReportsEndOfFile) {
    initest::TempPath path("abc");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[kLineReaderBlockSize];
    uint32_t count = 99;
    EXPECT_EQ(FileReadBlock(file, kLineReaderBlockSize, &count, buffer), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(FileReadBlock(file, kLineReaderBlockSize, &count, buffer), 0);
    EXPECT_EQ(count, 0u);
    std::fclose(file);
}

TEST(FileReadBlockTest, FileReadBlock_streamErrorGives5002) {
    initest::TempPath path("abc");
    std::FILE* file = initest::OpenUnreadableStream(path.c_str());
    ASSERT_NE(file, nullptr);
    char buffer[kLineReaderBlockSize];
    uint32_t count = 99;
    EXPECT_EQ(FileReadBlock(file, kLineReaderBlockSize, &count, buffer), -5002);
    EXPECT_EQ(count, 0u);
    std::fclose(file);
}

} // namespace
