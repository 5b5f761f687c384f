#include "Module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace kelgif::test {

const Module &LoadedModule() {
    static const Module module = [] {
        void *library = dlopen(KELGIF_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) ADD_FAILURE() << "cannot load " << KELGIF_MODULE_PATH << ": " << dlerror();
        auto symbol = [&](const char *name) { return library == nullptr ? nullptr : dlsym(library, name); };
        return Module{reinterpret_cast<GetPlugInfoFn>(symbol("GetPlugInfo")),
                      reinterpret_cast<GetPlugStructFn>(symbol("GetPlugStruct"))};
    }();
    return module;
}

} // namespace kelgif::test
