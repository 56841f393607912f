#pragma once

#include <chrono>

namespace tresk::bench {

// Wall-clock seconds that `action` takes.
template <typename Action>
double seconds(Action&& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tresk::bench
