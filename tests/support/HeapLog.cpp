/*
 * Copies the platform library's call log entry by entry, and ties logging to a scope's lifetime.
 */
#include "HeapLog.h"

namespace kelgif::test {

std::vector<KelCall> HeapCalls() {
    std::vector<KelCall> calls(kelTestLogSize());
    for (size_t i = 0; i < calls.size(); ++i)
        if (!kelTestLogEntry(i, &calls[i])) calls.resize(i);
    return calls;
}

HeapLogScope::HeapLogScope() {
    kelTestReset();
    kelTestLog(1);
}

HeapLogScope::~HeapLogScope() { kelTestReset(); }

} // namespace kelgif::test
