// rtm: developer tool for the runtime manager; one function per subcommand, chosen by name.
#include "IniCommand.h"

#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {
struct Subcommand {
    std::string_view name;
    std::string_view usage;
    int (*run)(int argc, char** argv); // argv[0] is the subcommand's name
};

constexpr Subcommand kSubcommands[] = {
    {"ini", "rtm ini FILE", RunIniCommand},
};

int Usage() {
    for (const Subcommand& command : kSubcommands) {
        std::fprintf(stderr, "usage: %.*s\n", static_cast<int>(command.usage.size()),
                     command.usage.data());
    }
    return 2;
}
} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Dumps are compared byte for byte: no CR LF translation of the output.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) {
        return Usage();
    }
    for (const Subcommand& command : kSubcommands) {
        if (command.name == argv[1]) {
            return command.run(argc - 1, argv + 1);
        }
    }
    return Usage();
}
