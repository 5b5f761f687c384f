// Where each input's output goes and in which format, decided before any
// file is touched, so that a mistake writes nothing: OUT itself for one
// input (or inside it when it is a folder or ends with a slash), else OUT as
// a folder, made when missing. An output never replaces an input, and its
// name never says another format than the one written.
#pragma once

#include <string>
#include <vector>

#include "ImageFile.h"
#include "Options.h"

namespace kelhost {

struct PlannedOutput {
    std::string target; // a path, or "-" for standard output
    ImageFormat format;
};

// One output per input, in order. Throws UsageError.
std::vector<PlannedOutput> PlanOutputs(const Options &options);

} // namespace kelhost
