#pragma once

#include <memory>
#include <sstream>
#include <string>

namespace spdlog::sinks {
class sink;
}

namespace tresk::testing {

// Collects what the process-wide logger records while it is alive, one "level: message" line
// per record; debug records are collected too.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
  int previous_level_;
};

}  // namespace tresk::testing
