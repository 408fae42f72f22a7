// References on modules by address.
#include "ModuleReference.h"

unique_hmodule ReferenceModuleAt(HMODULE module) noexcept {
    HMODULE referenced = nullptr;
    if (module == nullptr || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                                 reinterpret_cast<LPCSTR>(module), &referenced)) {
        return unique_hmodule();
    }
    unique_hmodule held(referenced);
    if (referenced != module) {
        return unique_hmodule(); // the address now lies inside another module
    }
    return held;
}
