// rtm: diagnostics for the runtime manager; one function per subcommand, chosen by name.
#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "commands/IniCommand.h"
#include "output/JsonAnswer.h"
#include "output/JsonWriter.h"
#include "pe/EngineFile.h"
#ifdef _WIN32
#include "commands/CheckCommand.h"
#include "commands/ExplainCommand.h"
#include "commands/FixCommand.h"
#include "commands/HostsCommand.h"
#include "commands/ListCommand.h"
#include "commands/LoadCommand.h"
#include "commands/SettingCommand.h"
#include "commands/VersionCommand.h"
#include "output/DocumentStamp.h"
#include "output/ToolVersion.h"
#include "output/WidePath.h"
#include "trace/TraceFormat.h"
#endif
#include "ini/IniResult.h"

#include <cstdio>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

struct Subcommand {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    std::string_view details;          // what --help prints after the usage line and the summary
    int (*run)(int argc, char** argv); // argv[0] is the subcommand's name
};

constexpr Subcommand kSubcommands[] = {
#ifdef _WIN32
    {"load", "rtm load [--exact] [--ff] [--preload DLLPATH]... [--json] DLLNAME VERSION",
     "Asks RuntimeManager.dll beside rtm.exe for an engine, as a host does.",
     "Calls the DLL's LoadLatestCompatibleRTE, or LoadExactRTE with --exact, from rtm's own\n"
     "seat: rtm.exe is the host, its INI file is rtm.ini beside rtm.exe and its folder is\n"
     "rtm.exe's folder. To see what another program gets, use rtm explain --host EXE.\n"
     "Prints the engine's path, its version (GetZBVersion), the error code in words with the\n"
     "system's message, and the backward-compatibility switch afterwards. Then checks the\n"
     "answer: a warning when the engine is of a version the request did not ask for, or is\n"
     "no engine; when nothing was found, what is installed and what would satisfy the\n"
     "request; a note when RuntimeManager.dll is another build than rtm.exe. Whatever the\n"
     "DLL and the engines write to standard output goes to standard error.\n"
     "A VERSION without a row in the library's compatibility map (16.0 to 21.0), such as 22.0\n"
     "or 18, is asked for as the library takes it, exactly as written, with a note.\n"
     "A VERSION that is no single folder name (such as \"\", a/b or 18.0.) is taken as the\n"
     "library takes it: the places that join it into a path are skipped, a note says so, and\n"
     "the host INI's DLLPath and the executable's folder still serve it.\n"
     "A warning says when DLLNAME and the variant disagree (zbffrt.dll without --ff, zbrt.dll\n"
     "with it): which registry key and INI section the call reads, and which the other would.\n",
     RunLoadCommand},
    {"explain",
     "rtm explain [--exact] [--ff] [--host EXE] [--no-load | --preload DLLPATH...] [--cwd FOLDER]\n"
     "                   [--json] DLLNAME VERSION",
     "Makes the same choice as rtm load, step by step, with the library code built into rtm.",
     "Shows the setting read from the host's INI file, every version the walk tries and, for\n"
     "each, every place looked at, numbered as in the README's search order:\n"
     "  1 host executable   whether the host is itself an engine of the version\n"
     "  2 loaded DLLNAME    loaded modules of that name (rtm's own process, with --preload)\n"
     "  3 loaded zbffrt.dll a loaded FF engine, for plain requests of the exact version\n"
     "  4 host-ini          the folder named by DLLPath in the host's INI file ([ZBRT], or\n"
     "                      [ZBFFRT] with --ff)\n"
     "  5 exe-folder        the host executable's folder\n"
     "  6 registry-path     HKLM\\SOFTWARE\\Ostrevia\\Zorbel [FF ]Run-Time\\VERSION, value Path\n"
     "  7 expanded-base     %ProgramFiles%\\Ostrevia\\Shared\\Zorbel Run-Time\\VERSION\n"
     "  8 program-files-dir the ProgramFilesDir registry value, then the same folders\n"
     "  9 fixed-base        c:\\Program Files\\Ostrevia\\Shared\\Zorbel Run-Time\\VERSION\n"
     "with the candidate path and whether a file was there, or why the place was skipped and\n"
     "what it looked at, ending with the engine chosen and the same check of the answer as\n"
     "rtm load. These are the lines the library's trace (RUNTIMEMANAGER_TRACE=1) writes inside\n"
     "a host. The host is rtm.exe unless --host names another program. It runs the library\n"
     "code compiled into rtm.exe, not the RuntimeManager.dll beside it; a note says when that\n"
     "DLL is another build.\n"
     "The engine chosen is loaded into rtm and its code runs (its DllMain, and its\n"
     "EnableBackwardCompatibleLoad when it is told the switch), as it would in the host: only a\n"
     "real load shows what fails then, such as a DLL the engine needs that is missing (126).\n"
     "To run no engine code on this machine, give --no-load; a file that would fail to load is\n"
     "then named as such (the real search would go on past it). With --host, the host's INI\n"
     "file is EXE with its last 4 characters replaced by .ini; nothing is copied or written,\n"
     "and loaded modules are still rtm's own.\n"
     "A VERSION without a row in the compatibility map is asked for exactly as written, with a\n"
     "note, as by rtm load; the same warning when DLLNAME and the variant disagree.\n",
     RunExplainCommand},
    {"check",
     "rtm check [--ff] [--host EXE]... [--hosts-under FOLDER]... [--needs ID[,ID...]]...\n"
     "                 [--switch on|off] [--cwd FOLDER] [--all-calls] [--json]",
     "Finds what is wrong with the installation a host sees, and says how to fix it.",
     "Looks, for both variants (only the FF one with --ff) and every version 16.0 to 21.0,\n"
     "at every place the library searches, and at the backward-compatibility setting. Engine\n"
     "files are read as data, never loaded. Reports, each with a one-line \"to fix\":\n"
     "  - an engine in the host INI's DLLPath folder or the host's own folder, which is\n"
     "    returned for every version asked for, and the installed versions it hides;\n"
     "  - a file whose own version differs from the folder or key it is found for, a file\n"
     "    named like the engine that is no engine, a file that is not a 64-bit Windows DLL,\n"
     "    a folder named like the engine, and (as a note) an engine without\n"
     "    EnableBackwardCompatibleLoad;\n"
     "  - a registry Path that does not exist, names a file or is relative, a key present\n"
     "    only in the 32-bit registry view, and ProgramFiles or ProgramFilesDir unset;\n"
     "  - a relative DLLPath, or a DLLPath folder that does not exist or holds no engine;\n"
     "  - an INI file saved as UTF-16 or UTF-32, and a value such as off, disabled or\n"
     "    \"No ; comment\" that reads as no but means on.\n"
     "Each request a host can make (16.0 to 21.0, plain and FF) is answered as the library\n"
     "would answer it. A finding is a problem when it breaks some request: the request gets\n"
     "an older engine than it asked for, a file that is no engine, a file that does not load\n"
     "(such as a 32-bit DLL), or nothing while an installed engine could serve it. Otherwise\n"
     "it is a warning, or a note. Findings come most requests broken first, each problem\n"
     "with the requests it breaks. With several hosts, the findings that are the machine's\n"
     "(the same for every host) are printed once, before the hosts.\n"
     "Calls, by their ids: exact:V is LoadExactRTE(\"zbrt.dll\", V, useFF 0), exact-ff:V\n"
     "LoadExactRTE(\"zbffrt.dll\", V, useFF 1), latest:V LoadLatestCompatibleRTE(\"zbrt.dll\", V,\n"
     "useFF 0), for V 16.0 to 21.0. The calls table gives one line per version: what each call\n"
     "gets (engine version, file, and the place it came from, numbered and named as in rtm\n"
     "explain --help) or its failure in words; the calls of a version that end alike are said\n"
     "once. The FF calls are shown when an FF engine is installed, or with --all-calls.\n"
     "Without --host, rtm.exe is the host: places 4 (host-ini) and 5 (exe-folder) of the\n"
     "search are then rtm.exe's own, not those of a program that uses the library, so the\n"
     "result is no all-clear for any program; check that program with\n"
     "rtm check --host \"C:\\...\\app.exe\".\n",
     RunCheckCommand},
    {"fix",
     "rtm fix --host EXE [--host EXE]... [--hosts-under FOLDER]... [--finding ID]... [--dry-run] "
     "[--journal FOLDER] [--ff] [--switch on|off] [--json] | rtm fix --plan PLAN.json "
     "[--finding ID]... [--dry-run] [--journal FOLDER] [--json] | rtm fix --undo FOLDER "
     "[--force] [--json]",
     "Carries out the fixes rtm check proves, with a journal that can undo them.",
     "Runs the same check as rtm check for the hosts named, then carries out the proven fixes\n"
     "of every finding (or of the findings named with --finding, by their id). The fixes are\n"
     "proven together first: all their steps on one view of the installation, and every call\n"
     "of every host checked predicted again; when one would make a served call worse or leave\n"
     "a call otherwise than its own proof said, none is carried out. Only the hosts checked\n"
     "are protected. Each step is written to the journal and flushed before it is carried\n"
     "out, and marked done after; a deleted file or folder is moved into the journal, never\n"
     "deleted; registry values and INI files are kept as they were. After the last step every\n"
     "call is predicted again: when one ends otherwise, or a step fails, the steps done are\n"
     "rolled back, newest first.\n",
     RunFixCommand},
    {"list", "rtm list [--ff] [--all] [--host EXE] [--json] [DLLNAME]",
     "Shows every installed copy of an engine for every version the library knows.",
     "Walks the disk search for each version (16.0 to 21.0) without loading anything and\n"
     "prints every place that holds a file of that name, with the version read from the\n"
     "file; '*' marks the copy the library takes, '!' a file that is another version or no\n"
     "engine; and a version's registry key that only the 32-bit view holds, with the command\n"
     "that writes it where the library reads it. DLLNAME defaults to zbrt.dll (zbffrt.dll with\n"
     "--ff). A file that several places reach is named once, with all of them. Places are\n"
     "numbered and named as in rtm explain --help.\n",
     RunListCommand},
    {"setting", "rtm setting [--json] [--host EXE | INIFILE]",
     "Reads the backward-compatibility setting as the library does.",
     "Reads [ZBBackwardCompatibility] AllowLoadingBinariesInLatestCompatibleZB from INIFILE,\n"
     "by default the file the library reads for its host: rtm.ini beside rtm.exe, or with\n"
     "--host EXE the INI file of the program EXE (a relative EXE is made absolute against the\n"
     "current folder). Prints the raw value found, or none, and the verdict: off for f,\n"
     "false, no, n or 0 in any letter case, on for anything else or no value. Then a\n"
     "warning, with a way to fix it, when the file is not read as it says: it is saved as\n"
     "UTF-16 or UTF-32 (the library's reader refuses it, so the setting is on), or its value\n"
     "reads as no but means on (off, disabled, \"No ; comment\", 'no'). rtm check gives the\n"
     "same warnings. The INI reader's result is given in words: 0 the whole file was read,\n"
     "else why not (it does not exist, cannot be opened, a read error, a Unicode mark).\n",
     RunSettingCommand},
    {"version", "rtm version [--json] DLLPATH",
     "Prints the version an engine DLL carries (what GetZBVersion reports once it is loaded).",
     "Reads the DLL's headers and its gZBRTVersion export from the file as data, without\n"
     "loading it or running its code, and says when it is not a 64-bit Windows DLL or not an\n"
     "engine. This is an engine's version; rtm --version prints the file versions of rtm.exe\n"
     "and RuntimeManager.dll.\n",
     RunVersionCommand},
    {"hosts", "rtm hosts [--json] [FOLDER...]",
     "Lists the programs under the folders that use RuntimeManager.dll.",
     "Searches each FOLDER and the folders below it (by default both Program Files folders,\n"
     "the 64-bit one and the one for 32-bit programs) for executables (.exe) that import\n"
     "RuntimeManager.dll, read from their import tables (the delay-load one too) as data, or\n"
     "that have RuntimeManager.dll beside them. Nothing is run or loaded. Each program is\n"
     "printed with how it uses the library; a 32-bit one is marked, since it cannot load the\n"
     "64-bit DLL. Junctions and symbolic links are not followed, and folders that cannot be\n"
     "listed are not searched: each is named. The search goes at most 32 folders deep and\n"
     "stops after 1,000,000 entries, saying so. To check every program found, use\n"
     "rtm check --hosts-under FOLDER.\n",
     RunHostsCommand},
#endif
    {"ini", "rtm ini FILE", "Dumps an INI file as the library's reader loads it.",
     "Prints \"result CODE\" (0 when the whole file was read) and every section and key as\n"
     "[SECTION] and NAME=VALUE lines. A backslash is printed doubled (\\\\), and every byte\n"
     "outside printable ASCII as \\xHH (two lower-case hex digits); all else as it is.\n",
     RunIniCommand},
};

void Print(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// rtm.exe's version for a document; none where rtm has no Windows parts.
std::string AnsweringVersion() {
#ifdef _WIN32
    return RtmVersion();
#else
    return "";
#endif
}

// With --json the help is the "help" member of the run's one document.
int PrintHelp(std::string_view command, const std::string& text);

int ListSubcommands() {
    std::string text = "usage: rtm SUBCOMMAND [ARGUMENTS]   (rtm SUBCOMMAND --help for more)\n";
#ifdef _WIN32
    text += "       rtm --version [--json]   (the file versions of rtm.exe and "
            "RuntimeManager.dll)\n"
            "With --json (every subcommand but ini) the answer is exactly one JSON object on one\n"
            "line, whatever happens, carrying \"schema\", \"rtmVersion\", \"computer\" and "
            "\"time\";\na run that ends without its answer (a usage error, nothing found, an "
            "error rtm\ncaught) gives {\"error\": MESSAGE, \"exit\": STATUS, \"clean\": "
            "false}. The schemas are\ndocs/schema/rtm-COMMAND.schema.json. Text read from the "
            "machine is shown with its\ncontrol bytes as \\xHH.\n";
#endif
    for (const Subcommand& command : kSubcommands) {
        text +=
            "  " + std::string(command.usage) + "\n      " + std::string(command.summary) + "\n";
    }
    return PrintHelp("", text);
}

int PrintHelp(std::string_view command, const std::string& text) {
    if (!JsonAnswerExpected()) {
        Print(stdout, text);
        return 0;
    }
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), command, AnsweringVersion());
    json.key("help").string(text);
    PrintJsonDocument(json.endObject().text());
    return 0;
}

// The usage, the summary, the details, then the options and exit statuses from the table the
// parser takes them from.
// The INI reader's result codes in the words the trace and rtm setting give them.
std::string IniResultsHelp() {
    std::string text = "Result codes:\n      0  the whole file was read\n";
#ifdef _WIN32
    for (const int32_t code : {kIniFileMissing, kIniOpenFailed, kIniReadError,
                               kIniUnsupportedEncoding, kIniOutOfMemory, kIniSeekFailed}) {
        const std::string number = std::to_string(code);
        text += std::string(7 - number.size(), ' ') + number + "  " + IniResultWords(code) + "\n";
    }
#endif
    return text;
}

int Help(const Subcommand& command) {
    const CommandUsage& spec = CommandUsageOf(command.name);
    return PrintHelp(command.name, "usage: " + std::string(command.usage) + "\n" +
                                       std::string(command.summary) + "\n" +
                                       std::string(command.details) +
                                       (command.name == "ini" ? IniResultsHelp() : std::string()) +
                                       OptionsHelp(spec) + ExitStatusHelp(spec));
}

bool IsHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

#ifdef _WIN32
// rtm --version [--json]: nothing else is taken.
int ToolVersions(int argc, char** argv) {
    bool json = false;
    for (int i = 2; i < argc; ++i) {
        if (IsHelp(argv[i])) {
            const CommandUsage& spec = CommandUsageOf("--version");
            return PrintHelp("--version",
                             "usage: rtm --version [--json]\n"
                             "Prints the file versions of rtm.exe and of the RuntimeManager.dll "
                             "beside it,\nread from their version resources without running the "
                             "DLL.\n" +
                                 OptionsHelp(spec) + ExitStatusHelp(spec));
        }
        if (std::string_view(argv[i]) != "--json") {
            return UsageRefusal("--version", "unknown argument " + std::string(argv[i]) +
                                                 " (it takes only --json)");
        }
        json = true;
    }
    return PrintToolVersions(json);
}
#endif

// The name a --json answer gives as its command: a subcommand's or --version, else none.
std::string_view AnsweringCommand(int argc, char** argv) {
    const std::string_view name = argc < 2 ? "" : argv[1];
    for (const Subcommand& command : kSubcommands) {
        if (command.name == name) {
            return name;
        }
    }
    return name == "--version" ? name : "";
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        return UsageError("", "missing subcommand");
    }
    const std::string_view name = argv[1];
    if (IsHelp(name) || name == "help") {
        return ListSubcommands();
    }
    if (name == "ini" && AsksForJson(argc, argv)) {
        return UsageError("ini",
                          "unknown option --json (its answer is the reader's dump, as text)");
    }
#ifdef _WIN32
    if (name == "--version") {
        return ToolVersions(argc, argv);
    }
#endif
    for (const Subcommand& command : kSubcommands) {
        if (command.name != name) {
            continue;
        }
        for (int i = 2; i < argc; ++i) {
            if (IsHelp(argv[i])) {
                return Help(command);
            }
        }
        return command.run(argc - 1, argv + 1);
    }
    return UsageError("", "unknown subcommand " + std::string(name));
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Dumps are compared byte for byte: no CR LF translation of the output.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        if (AsksForJson(argc, argv)) {
#ifdef _WIN32
            SetDocumentStamp(CurrentDocumentStamp());
#endif
            ExpectJsonAnswer(AnsweringCommand(argc, argv), AnsweringVersion());
            AnswerUsageErrorsInJson(AnsweringVersion());
        }
        // A file the command finds for several versions or places is read once.
        const EngineFactsCache cache;
#ifdef _WIN32
        RememberWideArguments(argc, argv);
#endif
        const int status = FinishJsonAnswer(Run(argc, argv));
        std::fflush(stdout);
        return status;
    } catch (...) {
        // Only memory can run out here; say so in one line rather than end abruptly.
        ReportFailure("rtm: out of memory");
        return FinishJsonAnswer(1);
    }
}
