// Size-bounded string copy and append.
#include "locator/BoundedString.h"

#include <cstring>

char* BoundedCopy(char* dst, std::size_t size, const char* src) noexcept {
    if (size == 0) {
        return dst;
    }
    std::size_t length = 0;
    while (length + 1 < size && src[length] != '\0') {
        dst[length] = src[length];
        ++length;
    }
    dst[length] = '\0';
    return dst;
}

char* BoundedAppend(char* dst, std::size_t size, const char* src) noexcept {
    if (size == 0) {
        return dst;
    }
    dst[size - 1] = '\0';
    std::size_t end = std::strlen(dst);
    BoundedCopy(dst + end, size - end, src);
    return dst;
}
