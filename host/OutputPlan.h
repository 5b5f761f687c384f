// Where each input's output goes and in which format, decided before any
// file is touched, so that a mistake writes nothing: OUT itself for one
// input (or inside it when it is a folder or ends with a slash), else OUT as
// a folder, made when missing (and removed again when nothing was written).
// An output never replaces an input, and its name never says another format
// than the one written.
#pragma once

#include <string>
#include <vector>

#include "ImageFile.h"
#include "Options.h"

namespace kelhost {

struct PlannedOutput {
    std::string target; // a path, or "-" for standard output
    ImageFormat format;
    bool intoOutputFolder = false; // OUT is a folder, made or found for the batch
};

struct OutputPlan {
    std::vector<PlannedOutput> outputs; // one per input, in order
    std::vector<std::string> madeFolders; // made for them, outermost first
};

// Throws UsageError, or Failure when the folder cannot be made.
OutputPlan PlanOutputs(const Options &options);

// For a batch that wrote nothing: removes the folders that the plan made,
// while they are still empty, so that a failed command leaves nothing.
void RemoveMadeFolders(const OutputPlan &plan);

} // namespace kelhost
