#pragma once

#include <cstddef>
#include <functional>

namespace tresk::concurrency {

// Calls `task(index)` once for every index in [0, count), spread over a few threads when there
// are enough indices to pay for starting them, and returns when every call has returned. The
// calls may run in any order and at the same time, so `task` writes only to what belongs to its
// index, and must not throw: a caller that can fail keeps the failure of each index and handles
// them in index order afterwards, so that what it reports does not depend on the threads.
void parallel_for(size_t count, const std::function<void(size_t)>& task);

}  // namespace tresk::concurrency
