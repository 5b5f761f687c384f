/*
 * Resolves the plug-in's two entry points on the first call of LoadedModule() and keeps them for
 * the rest of the process. The handle and the Module are function-local statics, so a failed load
 * is reported once, in the test that came first, and later callers get null pointers.
 */
#include "Module.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kelgif::test {

namespace {

#ifdef _WIN32
// Found beside the test program, as a Windows host finds it.
using Symbol = void (*)();
Symbol LoadSymbol(const char *name) {
    static const HMODULE library = [] {
        HMODULE loaded = LoadLibraryA(KELGIF_MODULE_PATH);
        if (loaded == nullptr) ADD_FAILURE() << "cannot load " << KELGIF_MODULE_PATH << ": error " << GetLastError();
        return loaded;
    }();
    return library == nullptr ? nullptr : reinterpret_cast<Symbol>(GetProcAddress(library, name));
}
#else
void *LoadSymbol(const char *name) {
    static void *const library = [] {
        void *loaded = dlopen(KELGIF_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (loaded == nullptr) ADD_FAILURE() << "cannot load " << KELGIF_MODULE_PATH << ": " << dlerror();
        return loaded;
    }();
    // The null check matters: glibc takes a null handle as RTLD_DEFAULT and would search the whole
    // process.
    return library == nullptr ? nullptr : dlsym(library, name);
}
#endif

} // namespace

const Module &LoadedModule() {
    static const Module module{reinterpret_cast<GetPlugInfoFn>(LoadSymbol("GetPlugInfo")),
                               reinterpret_cast<GetPlugStructFn>(LoadSymbol("GetPlugStruct"))};
    return module;
}

} // namespace kelgif::test
