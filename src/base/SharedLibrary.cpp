/*
 * Opens a library at construction and resolves symbols on request; a failed open makes every
 * lookup null.
 */
#include "base/SharedLibrary.h"

#include <dlfcn.h>

namespace questioneer {

SharedLibrary::SharedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

}  // namespace questioneer
