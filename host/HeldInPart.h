// Reading an input of which the spool holds only the part up to its limit
// (SpoolRule::holdInPart).
#pragma once

#include <memory>

#include "Failure.h"
#include "FileStream.h"

namespace kelhost {

// Runs a reader over the input that `in` holds once opened. Of an input held
// only in part, a refusal said from the image's header stands, as it would
// for the whole file; any other outcome would come from a truncated copy, so
// the spool's refusal is given instead.
template <class Reader> auto ReadHeldInPart(const std::unique_ptr<FileStream> &in, Reader read) {
    try {
        auto result = read();
        if (in) in->RefuseIfHeldInPart();
        return result;
    } catch (const HeaderRefusal &) {
        throw;
    } catch (const Failure &) {
        if (in) in->RefuseIfHeldInPart();
        throw;
    }
}

} // namespace kelhost
