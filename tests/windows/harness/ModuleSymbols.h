// Names for addresses inside a built DLL, from the COFF symbol table the MinGW linker leaves in
// it: the fault-injection test names the library's call sites by the functions that hold them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class ModuleSymbols {
  public:
    // Reads the function symbols of the PE file at `path`; a file without a symbol table (one
    // linked without it, or stripped) gives none.
    explicit ModuleSymbols(const std::string& path);

    bool empty() const { return functions_.empty(); }

    // The function whose code holds `rva` (the nearest function symbol at or below it), without
    // its anonymous namespace, template arguments and parameters, and `rva`'s offset in it;
    // an empty name when no symbol lies below it.
    struct Place {
        std::string function;
        std::uint32_t offset = 0;
    };
    Place placeOf(std::uint32_t rva) const;

  private:
    std::map<std::uint32_t, std::string> functions_; // start RVA -> name
};
