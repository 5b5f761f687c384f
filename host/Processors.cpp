#include "Processors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace kelhost {

unsigned UsableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    // More processors than the set holds, or no affinity to ask.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace kelhost
