// References the library takes on modules while it looks at them. The module list carries no
// references, and another thread of the host may free any module at any time: reading a freed
// module's exports or calling into it would touch memory that is no longer mapped.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

// A reference on the module mapped at `module`, found by its address so that no file is loaded.
// Empty when no module is mapped there any more (or another module's image covers the address).
unique_hmodule ReferenceModuleAt(HMODULE module) noexcept;
