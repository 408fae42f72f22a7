// The two system calls of the walk that take more than one call to make.
#include "WalkSystem.h"

#include "UniqueHandle.h"

RegistryRead ReadMachineValue(const char* key, const char* value, BYTE* data, DWORD size) noexcept {
    RegistryRead read;
    unique_hkey opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) {
        return read;
    }
    read.keyOpened = true;
    read.size = size;
    read.status = RegQueryValueExA(opened.get(), value, nullptr, &read.type, data, &read.size);
    return read;
}

EngineLoad LoadEngineFile(const char* path) noexcept {
    // The engine's own dependencies are then looked for in the engine's folder first.
    EngineLoad load;
    load.module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    load.error = load.module != nullptr ? ERROR_SUCCESS : GetLastError();
    return load;
}
