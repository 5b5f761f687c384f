// The three commands, from parsed options to an exit status.
#pragma once

#include "Options.h"
#include "PlugModule.h"

namespace kelhost {

// Runs info, decode or encode; returns 0 when every file went well, else 1.
// Throws UsageError for outputs that cannot be planned.
int RunCommand(const Options &options, const PlugModule &module, bool terminal);

} // namespace kelhost
