// rtm ini: the load result and the document as it stands, with every byte that is not plain
// printable ASCII escaped so that dumps can be compared byte for byte.
#include "commands/IniCommand.h"

#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"

#include "output/TextEscape.h"

#include "ini/IniDocument.h"
#include "ini/IniParser.h"

#include <cstdint>
#include <memory>

namespace {
struct DocumentDeleter {
    void operator()(IniFile* doc) const noexcept { IniDestroy(doc); }
};

void WriteEscaped(const char* text, std::FILE* out) {
    std::fputs(Escaped(text, Escaping::Dump).c_str(), out);
}

template <typename Record> Record* RecordAt(const ItemList* list, int32_t position) {
    Record* record = nullptr;
    ListGet(list, &record, position);
    return record;
}
} // namespace

int DumpIniFile(const char* path, std::FILE* out) {
    const std::unique_ptr<IniFile, DocumentDeleter> doc(IniCreate());
    const int32_t result = doc ? IniLoadFile(doc.get(), path) : -12;
    std::fprintf(out, "result %d\n", static_cast<int>(result));
    if (doc) {
        for (int32_t s = 1; s <= ListCount(doc->sections); ++s) {
            const auto* section = RecordAt<IniSection>(doc->sections, s);
            std::fputc('[', out);
            WriteEscaped(section->name, out);
            std::fputs("]\n", out);
            for (int32_t k = 1; k <= ListCount(section->keys); ++k) {
                const auto* key = RecordAt<IniKey>(section->keys, k);
                WriteEscaped(key->name, out);
                std::fputc('=', out);
                WriteEscaped(key->value, out);
                std::fputc('\n', out);
            }
        }
    }
    std::fflush(out);
    return result == 0 ? 0 : 1;
}

int RunIniCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, ParserOptionsOf("ini"), {"FILE"}, 1);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    return DumpIniFile(line.positional(0), stdout);
}
