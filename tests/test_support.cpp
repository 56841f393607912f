#include "test_support.hpp"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>

#include "tresk_python_dependencies/diagnostics/logger.hpp"

namespace tresk::testing {

LogCapture::LogCapture()
    : sink_(std::make_shared<spdlog::sinks::ostream_sink_st>(stream_)),
      previous_level_(static_cast<int>(diagnostics::logger().level())) {
  // "\n" and not the platform's line end, so that the tests expect the same text everywhere.
  sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%l: %v", spdlog::pattern_time_type::local, "\n"));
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

#include <fstream>
#include <iterator>
#include <random>

namespace tresk::testing {

TempDir::TempDir() {
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    path_ = base / ("tresk-test-" + std::to_string(device()));
    if (std::filesystem::create_directory(path_)) {
      return;
    }
    if (attempt > 100) {
      throw std::runtime_error("cannot create a temporary folder in " + base.string());
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool can_make_symbolic_links(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_symlink("anything", folder / ".symbolic-link-probe", error);
  std::filesystem::remove(folder / ".symbolic-link-probe");
  return !error;
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
  return file;
}

}  // namespace tresk::testing

#include "tresk_python_dependencies/platform/environment.hpp"

namespace tresk::testing {

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
  for (const auto& [name, value] : values) {
    saved_.emplace_back(name, platform::get_environment(name));
    platform::set_environment(name, value);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    platform::set_environment(name, value);
  }
}

}  // namespace tresk::testing

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <system_error>

namespace tresk::testing {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    throw std::system_error(errno, std::generic_category(), "getrlimit");
  }
  previous_limit_ = limit.rlim_cur;
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::signal(SIGXFSZ, previous_handler_);
    throw std::system_error(errno, std::generic_category(), "setrlimit");
  }
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previous_limit_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_handler_);
}

}  // namespace tresk::testing
#endif
