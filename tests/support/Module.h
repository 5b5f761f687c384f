// The built kelGif.fll, loaded at run time as a host loads it.
#pragma once

#include "plugin/PlugRecords.h"

namespace kelgif::test {

struct Module {
    GetPlugInfoFn getPlugInfo;
    GetPlugStructFn getPlugStruct;
};

// Loads the module once per process; fails the calling test if it cannot.
const Module &LoadedModule();

} // namespace kelgif::test
