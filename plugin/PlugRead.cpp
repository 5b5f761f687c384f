// The read operations of a read instance.
#include "PlugInstance.h"

namespace kelgif {

int32_t BeginRead(PlugStruct *, PlugImageInfo *) { return 0; }
int32_t BeginReadFrame(PlugStruct *, PlugFrameInfo *) { return 0; }
int32_t ReadRows(PlugStruct *, int32_t, uint8_t *const *, int32_t) { return 0; }
void ReadClose(PlugInstance &) {}

} // namespace kelgif
