#pragma once
// Libraries a run may not need (libblkid, libnbd, terminfo's) are loaded with dlopen on
// first use; each of their calls is bound by its name to a pointer of its own type.
#include <dlfcn.h>

namespace morval {

// Binds `call` to the function `name` of `library`; false when the library has none.
template <typename F>
bool BindLibraryCall(void* library, const char* name, F& call) {
  call = reinterpret_cast<F>(::dlsym(library, name));
  return call != nullptr;
}

}  // namespace morval
