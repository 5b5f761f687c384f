// The host heap as a host's own behaves while it reads and writes image after
// image, for every program that times the module.
#pragma once

namespace kelbench {

// Blocks come from memory the host already holds, as they are: the stand-in
// platform library fills no fresh block with its pattern byte, and (with
// glibc) freed memory is kept for the next block rather than given back.
void HeapAsAHostHas();

} // namespace kelbench
