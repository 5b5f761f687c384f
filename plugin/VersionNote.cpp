// The module's file and product version, 5.1.0.42. A Linux shared object has
// no version resource, so the version travels as an ELF note (owner "kelGif",
// type 1, four 32-bit numbers) that a host reads from the loaded module's
// note segment without the module exporting anything more.
#include <stdint.h>

namespace kelgif {
namespace {

struct VersionNote {
    uint32_t nameSize;
    uint32_t descriptionSize;
    uint32_t type;
    char name[8];
    uint32_t version[4];
};

[[gnu::section(".note.kelgif.version"), gnu::used, gnu::aligned(4)]] const VersionNote kVersionNote = {
    7, 16, 1, "kelGif", {5, 1, 0, 42}};

} // namespace
} // namespace kelgif
