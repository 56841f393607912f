#include "tresk_python_dependencies/concurrency/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tresk::concurrency {
namespace {

// Below this many indices per thread, starting the thread costs more than it saves (reading a
// small metadata file or parsing a few requirements takes some microseconds).
constexpr size_t kIndicesPerThread = 256;
// Reading and parsing stop scaling well beyond a handful of threads, and the machine may serve
// others.
constexpr size_t kMaxThreads = 8;
// Indices are handed out in runs, so that threads do not fight over the counter.
constexpr size_t kRun = 16;

}  // namespace

void parallel_for(size_t count, const std::function<void(size_t)>& task) {
  const size_t hardware = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  const size_t threads = std::min({hardware, kMaxThreads, count / kIndicesPerThread});
  if (threads <= 1) {
    for (size_t index = 0; index < count; ++index) {
      task(index);
    }
    return;
  }
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t start; (start = next.fetch_add(kRun)) < count;) {
      const size_t end = std::min(start + kRun, count);
      for (size_t index = start; index < end; ++index) {
        task(index);
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (size_t i = 1; i < threads; ++i) {
    helpers.emplace_back(work);
  }
  work();  // the calling thread takes its share
  for (std::thread& helper : helpers) {
    helper.join();
  }
}

}  // namespace tresk::concurrency
