// The write operations of a write instance.
#include "PlugInstance.h"

namespace kelgif {

int32_t BeginWrite(PlugStruct *, const PlugWriteSpec *, PlugWriteResult *) { return 0; }
int32_t BeginWriteFrame(PlugStruct *) { return 0; }
int32_t WriteRows(PlugStruct *, int32_t, uint8_t *const *, int32_t) { return 0; }
void WriteClose(PlugInstance &) {}

} // namespace kelgif
