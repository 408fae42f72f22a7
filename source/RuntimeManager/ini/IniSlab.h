// Blocks that the parser carves its section and key records from, so that a record costs no
// heap allocation of its own. Each block counts the records carved from it that are still
// alive and goes back to the heap with the last of them, so every record is still freed on its
// own, in any order, before or after the rest of its document.
#pragma once

#include <cstddef>
#include <cstdint>

struct IniSlab {
    uint32_t live; // records alive in the block, plus one while a carver takes from it
    uint32_t used; // bytes of room carved so far
    uint32_t size; // bytes of room after this header
    uint32_t reserved;
};

// A record larger than this gets a heap block of its own: a long value would waste the rest of
// a block, and its allocation costs little beside its copy.
constexpr std::size_t kIniSlabLargestRecord = 256;

// The parser's carver, for one parse: the block it takes from, and how many it started.
struct IniSlabCarver {
    IniSlab* current = nullptr;
    uint32_t blocks = 0;
};

// Room for a record of `bytes`, aligned for any record: from the carver's block, from a new
// block when that one is full, or, past kIniSlabLargestRecord or without a carver, a heap block
// of its own. *outSlab is the block the room lies in (null for a heap block of its own, which
// the caller frees with IniFree); null when memory ran out, with nothing changed.
void* IniSlabCarve(IniSlabCarver* carver, std::size_t bytes, IniSlab** outSlab) noexcept;

// One record of the block is gone; the last one frees the block. A null block is ignored.
void IniSlabRelease(IniSlab* slab) noexcept;

// The carver takes no more from its block; the block stays while records in it live.
void IniSlabCarverEnd(IniSlabCarver* carver) noexcept;
