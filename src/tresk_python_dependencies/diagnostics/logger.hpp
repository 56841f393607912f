#pragma once

#include <exception>
#include <string_view>

namespace spdlog {
class logger;
}

namespace tresk::diagnostics {

// The setting that makes debug messages visible; any other value, or none, shows warnings and
// errors only.
inline constexpr const char* LOG_LEVEL_SETTING = "TRESK_LOG_LEVEL";

// The process-wide logger. It writes to standard error, "warning: ..." style, and is made on
// first use with the level that TRESK_LOG_LEVEL asks for.
spdlog::logger& logger();

// Each message is complete when it is handed over: it is recorded as it stands, so a "{" in a
// package name is text, never a format field.
void log_debug(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);
// The recorded error text is the message alone; the cause follows on a debug line of its own.
void log_error(std::string_view message, const std::exception& cause);

}  // namespace tresk::diagnostics
