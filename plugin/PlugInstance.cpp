#include "plugin/PlugInstance.h"

#include "gifwrite/GifWriter.h"

namespace kelgif {

static_assert(sizeof(void *) != 4 || sizeof(PlugInstance) == 2796, "the instance's 32-bit size, which the host sees");

InstancePhase PhaseOf(const PlugInstance &instance) {
    if (instance.frame.size != 0) return InstancePhase::FrameBegun;
    if (Reading(instance)) {
        if (instance.reader == nullptr) return InstancePhase::Created;
        // BeginRead fills the image record only once it stands at the first
        // image separator, and value1080 is never 0 there.
        return instance.image.value1080 != 0 ? InstancePhase::ImageBegun : InstancePhase::Opened;
    }
    if (instance.writer == nullptr) return InstancePhase::Created;
    return GifImageBegun(*instance.writer) ? InstancePhase::ImageDescribed : InstancePhase::ImageBegun;
}

} // namespace kelgif
