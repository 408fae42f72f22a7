// How rtm's text output shows text it did not write itself (INI values, registry values, paths,
// versions read from files): one escaping for every command, so that no byte read from the
// machine can break a line or drive the terminal.
#pragma once

#include <string>
#include <string_view>

enum class Escaping {
    // Each byte below 0x20 and DEL as \xHH (two lower-case hex digits); all else as it is, so that
    // paths keep their backslashes and the system's code page.
    ControlBytes,
    // rtm ini's dump: also a backslash doubled and every byte above 0x7E as \xHH, so that the
    // dump names each byte of the file unambiguously and can be compared byte for byte.
    Dump,
};

std::string Escaped(std::string_view text, Escaping escaping = Escaping::ControlBytes);
