// How many processors this process may run on, for the default number of
// jobs: under taskset or a container's cpuset that is fewer than the
// machine has.
#pragma once

namespace kelhost {

// At least 1.
unsigned UsableProcessors();

} // namespace kelhost
