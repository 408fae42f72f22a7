// INI parser and loaders: line kinds, the document a file gives, byte-order marks, long lines,
// line ends, and every result code of a load.
#include "IniTestSupport.h"
#include "ini/IniParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
using namespace std::string_literals;
using initest::Dump;
using initest::TempPath;

struct Loaded {
    int32_t result;
    std::string dump;
};

Loaded LoadBytes(const std::string& bytes) {
    TempPath path(bytes);
    IniFile* doc = IniCreate();
    Loaded loaded{IniLoadFile(doc, path.c_str()), Dump(doc)};
    IniDestroy(doc);
    return loaded;
}

TEST(IniClassifyLineTest, IniClassifyLine_givesKindAndTrimmedParts) {
    struct Case {
        const char* line;
        int32_t kind;
        const char* name;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"  ; comment = x", 0, "", "", ""},
        {"[ Sec tion ] trailing", 1, "Sec tion", "", ""},
        {"[a=b;c]", 1, "a=b;c", "", ""},
        {"[ ]", 3, "", "", ""},
        {"[]", 3, "", "", ""},
        {"[open", 3, "", "", ""},
        {"\t key \t=\t v = w ; # \t", 2, "", "key", "v = w ; #"},
        {"#k=v", 2, "", "#k", "v"},
        {"#note", 3, "", "", ""},
        {"k =  \t", 4, "", "k", ""},
        {"=v", 3, "", "", ""},
        {"  = v", 3, "", "", ""},
        {"", 3, "", "", ""},
        {" \t ", 3, "", "", ""},
        {"no equals", 3, "", "", ""},
    };
    for (const Case& c : cases) {
        char name[64] = "", key[64] = "", value[64] = "";
        EXPECT_EQ(IniClassifyLine(c.line, name, key, value), c.kind) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_STREQ(key, c.key) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
    }
}

TEST(IniParserTest, IniLoadFile_buildsDocumentByTheLineRules) {
    struct Case {
        const char* what;
        std::string file;
        std::string dump;
    };
    const Case cases[] = {
        {"keys before first header dropped", "a=1\n[S]\nb=2\n", "[S]\nb=2\n"},
        {"repeated header continues first section, keeps name and place",
         "[Sec]\na=1\n[Other]\nx=0\n[  sec ]\nb=2\nA=3\n", "[Sec]\na=3\nb=2\n[Other]\nx=0\n"},
        {"inner whitespace names another section", "[a b]\n[a  b]\n", "[a b]\n[a  b]\n"},
        {"repeated key: later value, first name and place", "[S]\nKey=1\nz=0\nKEY=2\n",
         "[S]\nKey=2\nz=0\n"},
        {"empty value changes nothing", "[S]\nk=1\nk=  \nnew=\n", "[S]\nk=1\n"},
        {"two quotes store empty string and replace", "[S]\nk=1\nk=\"\"\n", "[S]\nk=\n"},
        {"quotes", "[S]\na=\" x \"\nb=\"x\nc=x\"\nd=\"\ne=\"\"x\"\"\n",
         "[S]\na= x \nb=\"x\nc=x\"\nd=\"\ne=\"x\"\n"},
        {"second equals sign and comment chars are value", "[S]\nk=a=b ;c #d\n",
         "[S]\nk=a=b ;c #d\n"},
        {"invalid header keeps open section", "[A]\n[B\n[ ]\nk=v\n", "[A]\nk=v\n"},
        {"header followed by comment", "[A] ; note\nk=v\n", "[A]\nk=v\n"},
        {"comments, hash lines and lines starting with =", "[S]\n;k=v\n#x\n#h=1\n=v\n",
         "[S]\n#h=1\n"},
        {"continuation keys joined", "[S]\nMsg Line1=abc\nMsg Line2=def\n", "[S]\nMsg=abcdef\n"},
        {"NUL ends a line", "[S]\0k=v\0"s, "[S]\nk=v\n"},
        {"high bytes are plain characters", "[\xE9]\n\xA0k=\xFF\n", "[\xE9]\n\xA0k=\xFF\n"},
    };
    for (const Case& c : cases) {
        const Loaded loaded = LoadBytes(c.file);
        EXPECT_EQ(loaded.result, 0) << c.what;
        EXPECT_EQ(loaded.dump, c.dump) << c.what;
    }
}

TEST(IniParserTest, IniLoadFile_byteOrderMarks) {
    struct Case {
        std::string file;
        int32_t result;
        std::string dump;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"\xEF\xBB\xBF", 0, ""},
        {"\xEF\xBB\xBF[S]\nk=v", 0, "[S]\nk=v\n"},
        {"\xEF\xBB[S]\n", 0, ""}, // no mark: the two bytes spoil the header
        {"\xEF\xBB\n[S]\n", 0, "[S]\n"},
        {"\xFF", 0, ""},
        {"\xFF\xFE[S]\n", -3, ""},
        {"\xFE\xFF[S]\n", -3, ""},
        {"\xFF\xFE\0\0[S]\n"s, -3, ""},
        {"\0\0\xFE\xFF[S]\n"s, -3, ""},
    };
    for (const Case& c : cases) {
        const Loaded loaded = LoadBytes(c.file);
        EXPECT_EQ(loaded.result, c.result) << c.file.size() << " bytes";
        EXPECT_EQ(loaded.dump, c.dump) << c.file.size() << " bytes";
    }
}

TEST(IniParserTest, IniLoadFile_longLinesAreReadWhole) {
    for (std::size_t length : {255u, 256u, 511u, 512u, 10000u}) {
        const std::string value(length - 2, 'v');
        // A long line, a short one served by the enlarged buffers, and a long last line
        // without a break.
        const Loaded loaded = LoadBytes("[S]\na=" + value + "\nb=1\nc=" + value);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.dump, "[S]\na=" + value + "\nb=1\nc=" + value + "\n") << length;
    }
}

TEST(IniParserTest, IniLoadFile_breakAfterFirstLineThatFillsBufferIsKept) {
    // A first line of 255 (or 511) characters with LF ends: the next header must not be glued
    // onto it, or its keys would land in the wrong section.
    for (std::size_t length : {255u, 511u, 1023u}) {
        const std::string first = "[A]" + std::string(length - 3, ' ');
        const Loaded loaded = LoadBytes(first + "\n[B]\nk=v\n");
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.dump, "[A]\n[B]\nk=v\n") << length;
    }
}

TEST(IniParserTest, IniLoadFile_allLineEndsGiveSameDocument) {
    const std::vector<std::string> lines = {"; c",   "[One]",   "a = 1",       "",
                                            "[Two]", "b=\"2\"", "Msg Line1=x", "Msg Line2=y"};
    std::string expected;
    for (const char* lineEnd : {"\r\n", "\n", "\r", "\n\r"}) {
        std::string file;
        for (const std::string& line : lines) {
            file += line + lineEnd;
        }
        const Loaded loaded = LoadBytes(file);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.dump, "[One]\na=1\n[Two]\nb=2\nMsg=xy\n") << "line end " << lineEnd;
    }
}

TEST(IniParserTest, IniParse_emptiesDocumentThatAlreadyHoldsSections) {
    TempPath first("[Old]\nk=v\n");
    TempPath second("[New]\n");
    IniFile* doc = IniCreate();
    ASSERT_EQ(IniLoadFile(doc, first.c_str()), 0);
    ASSERT_NE(IniFindSection(doc, "old"), nullptr);
    ASSERT_EQ(IniLoadFile(doc, second.c_str()), 0);
    EXPECT_EQ(Dump(doc), "[New]\n");
    EXPECT_EQ(doc->currentSection, nullptr) << "no pointer into the freed sections";
    IniDestroy(doc);
}

TEST(IniParserTest, IniParse_readErrorStopsWithDocumentSoFarAndNoJoining) {
    initest::MemoryStream stream;
    stream.data = "[S]\nMsg Line1=a\nMsg Line2=b\n[T]\nk=v\n";
    stream.chunk = 4;
    stream.failAt = stream.data.find("[T]") + 2;
    LineReader* reader = LineReaderCreate(initest::MemoryStream::Read, &stream);
    IniFile* doc = IniCreate();
    EXPECT_EQ(IniParse(doc, LineReaderReadLine, reader), -5002);
    EXPECT_EQ(Dump(doc), "[S]\nMsg Line1=a\nMsg Line2=b\n");
    IniDestroy(doc);
    LineReaderDestroy(reader);
}

TEST(IniParserTest, IniParse_readErrorInsideALongLineStopsWithoutThatLine) {
    initest::MemoryStream stream;
    stream.data = "[S]\nk=v\nlong=" + std::string(600, 'x') + "\n[T]\n";
    // Fails after the first piece of the long line, in the call that continues it.
    stream.failAt = stream.data.find("long=") + 400;
    LineReader* reader = LineReaderCreate(initest::MemoryStream::Read, &stream);
    IniFile* doc = IniCreate();
    EXPECT_EQ(IniParse(doc, LineReaderReadLine, reader), -5002);
    EXPECT_EQ(Dump(doc), "[S]\nk=v\n");
    IniDestroy(doc);
    LineReaderDestroy(reader);
}

TEST(IniParserTest, IniLoadFile_missingFileGives22AndFolderGives5001) {
    TempPath missing;
    TempPath folder;
    std::filesystem::create_directory(folder.c_str());
    IniFile* doc = IniCreate();
    EXPECT_EQ(IniLoadFile(doc, missing.c_str()), -22);
    EXPECT_EQ(IniLoadFile(doc, folder.c_str()), -5001);
    EXPECT_EQ(ListCount(doc->sections), 0);
    IniDestroy(doc);
}

#ifdef _WIN32
TEST(IniParserTest, IniLoadFile_fileHeldOpenWithoutSharingGives5001) {
    TempPath path("[S]\nk=v\n");
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    IniFile* doc = IniCreate();
    EXPECT_EQ(IniLoadFile(doc, path.c_str()), -5001);
    EXPECT_EQ(ListCount(doc->sections), 0);
    IniDestroy(doc);
    CloseHandle(held);
}
#endif

TEST(IniParserTest, IniLoadStream_unreadableStreamGives5002) {
    TempPath path("[S]\nk=v\n");
    std::FILE* file = initest::OpenUnreadableStream(path.c_str());
    ASSERT_NE(file, nullptr);
    IniFile* doc = IniCreate();
    EXPECT_EQ(IniLoadStream(doc, file), -5002);
    EXPECT_EQ(ListCount(doc->sections), 0);
    IniDestroy(doc);
    std::fclose(file);
}

TEST(IniParserTest, IniLoadStream_streamThatCannotSeekGivesMinus1) {
    int fds[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(fds, 256, _O_BINARY), 0);
    ASSERT_EQ(_write(fds[1], "[S]\nk=v\n", 8), 8);
    _close(fds[1]);
    std::FILE* file = _fdopen(fds[0], "rb");
#else
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "[S]\nk=v\n", 8), 8);
    close(fds[1]);
    std::FILE* file = fdopen(fds[0], "rb");
#endif
    ASSERT_NE(file, nullptr);
    IniFile* doc = IniCreate();
    EXPECT_EQ(IniLoadStream(doc, file), -1);
    EXPECT_EQ(ListCount(doc->sections), 0);
    IniDestroy(doc);
    std::fclose(file);
}

} // namespace
