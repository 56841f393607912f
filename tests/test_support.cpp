#include "test_support.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>

#include "tresk_python_dependencies/diagnostics/logger.hpp"

namespace tresk::testing {

LogCapture::LogCapture()
    : sink_(std::make_shared<spdlog::sinks::ostream_sink_st>(stream_)),
      previous_level_(static_cast<int>(diagnostics::logger().level())) {
  sink_->set_pattern("%l: %v");
  sink_->set_level(spdlog::level::trace);
  auto& logger = diagnostics::logger();
  logger.sinks().push_back(sink_);
  logger.set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
  auto& logger = diagnostics::logger();
  auto& sinks = logger.sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  logger.set_level(static_cast<spdlog::level::level_enum>(previous_level_));
}

}  // namespace tresk::testing
