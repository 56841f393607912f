/*
 * Builds one spdlog logger on first use and passes messages to it as plain text at a fixed level.
 * The environment setting is read only during that construction, so changing it later has no
 * effect.
 */
#include "tresk_python_dependencies/diagnostics/logger.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>
#include <string>

#include "tresk_python_dependencies/platform/environment.hpp"

namespace tresk::diagnostics {
namespace {

spdlog::level::level_enum level_from_setting() {
  const auto value = platform::get_environment(LOG_LEVEL_SETTING);
  // The match is exact: "DEBUG" or "debug " leaves the level at warn.
  if (value && *value == "debug") {
    return spdlog::level::debug;
  }
  return spdlog::level::warn;
}

std::shared_ptr<spdlog::logger> make_logger() {
  // Not registered with spdlog's registry: nothing else can reconfigure or drop it.
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto result = std::make_shared<spdlog::logger>("tresk", std::move(sink));
  result->set_pattern("%l: %v");
  result->set_level(level_from_setting());
  return result;
}

}  // namespace

spdlog::logger& logger() {
  // Initialization of a static local is thread-safe, so simultaneous first calls still build a
  // single logger.
  static const std::shared_ptr<spdlog::logger> instance = make_logger();
  return *instance;
}

void log_debug(std::string_view message) {
  // The length goes along with the pointer, so the message needs no terminating null.
  logger().log(spdlog::level::debug, spdlog::string_view_t(message.data(), message.size()));
}

void log_warning(std::string_view message) {
  logger().log(spdlog::level::warn, spdlog::string_view_t(message.data(), message.size()));
}

void log_error(std::string_view message) {
  logger().log(spdlog::level::err, spdlog::string_view_t(message.data(), message.size()));
}

void log_error(std::string_view message, const std::exception& cause) {
  log_error(message);
  log_debug(std::string("caused by: ") + cause.what());
}

}  // namespace tresk::diagnostics
