// std::string's members compiled here, by the compiler that builds the library. The clang and
// lld build otherwise takes them from the GCC-built libstdc++ archive, and lld keeps no unwind
// data for those functions: an allocation failing inside them (a std::bad_alloc the library
// catches) could not be unwound to its handler, and the process ended instead. lld 16 still
// does so: linked without this file, the DLL's .pdata has no entry for _M_create, _M_mutate or
// _M_append, and failed allocations in the fault-injection runs end the process.
#include <string>

template class std::basic_string<char>;
