// Bytes read at given offsets, from a file on disk or from memory: the PE reader asks only for
// the few ranges the headers point to, never for the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Copies up to `count` bytes at `offset` into `out`; the number copied, fewer at the end or
    // after a read error.
    virtual std::size_t readAt(uint64_t offset, char* out, std::size_t count) const = 0;
};

// Bytes already in memory, such as a file a test built.
class MemoryBytes : public ByteSource {
  public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(uint64_t offset, char* out, std::size_t count) const override {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const std::string_view part = bytes_.substr(static_cast<std::size_t>(offset), count);
        std::memcpy(out, part.data(), part.size());
        return part.size();
    }

  private:
    std::string_view bytes_;
};
