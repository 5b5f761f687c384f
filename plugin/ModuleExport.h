// Marks the module's exports: the only symbols the module file makes visible.
#pragma once

#define KELGIF_EXPORT extern "C" __attribute__((visibility("default")))
