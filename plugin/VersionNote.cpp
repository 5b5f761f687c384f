// The module's file and product version. A Linux shared object has no version
// resource, so the version travels as an ELF note that a host reads from the
// loaded module's note segment without the module exporting anything more.
#include <stdint.h>

#include "plugin/ModuleVersion.h"
#include "plugin/PlugRecords.h"

namespace kelgif {
namespace {

struct VersionNote {
    uint32_t nameSize;
    uint32_t descriptionSize;
    uint32_t type;
    char name[8]; // the owner with its zero, padded to a multiple of 4
    uint32_t version[4];
};
static_assert(sizeof PLUG_VERSION_NOTE_OWNER <= sizeof VersionNote::name);

[[gnu::section(".note.kelgif.version"), gnu::used, gnu::aligned(4)]] const VersionNote kVersionNote = {
    sizeof PLUG_VERSION_NOTE_OWNER,
    sizeof VersionNote::version,
    PLUG_VERSION_NOTE_TYPE,
    PLUG_VERSION_NOTE_OWNER,
    {KELGIF_VERSION_MAJOR, KELGIF_VERSION_MINOR, KELGIF_VERSION_RELEASE, KELGIF_VERSION_BUILD}};

} // namespace
} // namespace kelgif
