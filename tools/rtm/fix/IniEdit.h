// One key of an INI file written or removed in its bytes, every other byte left as it is, so
// that rtm fix changes only the line its step names and undo can put the file back exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which of a repeated key a reader takes: the library's own reader keeps the last one, Windows'
// profile functions (which read DLLPath for the library) the first.
enum class IniReads { FirstOfRepeated, LastOfRepeated };

// `bytes` with `key` of `section` set to `value`: the line the reader reads is replaced (its
// line ending kept), or a new line is added at the end of the section's last block, or the
// section is added at the end of the file. With `value` nullopt every line of the key in the
// section is removed, so that no reader finds it. Names compare without regard to ASCII case.
std::string EditIniKey(std::string_view bytes, std::string_view section, std::string_view key,
                       const std::optional<std::string>& value, IniReads reads);
