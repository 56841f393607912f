#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tresk::platform {

// `text` with each "\n" made the platform's line end: "\r\n" on Windows, unchanged elsewhere.
// Every "\n" is converted, one already preceded by "\r" too, as a C runtime or Python writes a
// file in text mode.
std::string to_platform_line_ends(std::string_view text);

// Replaces `target` with a file holding exactly `content`, or leaves it as it was. The bytes go
// to a new file of a unique name in the target's folder, are flushed to the disk, and that file
// is then renamed over the target, so readers see either the old file whole or the new one
// whole. On POSIX a replaced file's permission bits are kept. A `target` that is a symbolic link
// stays one: the file at the end of its chain of links is replaced (or made, where the link
// dangles), as writing through the link would. On failure the new file is removed and
// std::filesystem::filesystem_error is thrown with `target` as its path.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

// write_file_atomically of `text` with platform line ends (to_platform_line_ends).
void write_text_file_atomically(const std::filesystem::path& target, std::string_view text);

// The whole content of the file at `path`, its bytes unchanged. `what` names the file in the
// messages: std::filesystem::filesystem_error "cannot open <what>" or "cannot read <what>", with
// the system's reason and `path`.
std::string read_file(const std::filesystem::path& path, std::string_view what);

// A file opened for reading bytes through the system's own calls. Reading thousands of small
// metadata files through std::ifstream spends most of its time on what the stream brings along
// (a FILE, its buffer on the heap, locale state); this holds a descriptor and nothing else, and the
// caller reads into a buffer of its own.
class ReadOnlyFile {
 public:
  // Opens `path`; is_open() tells whether that worked and error() why not.
  explicit ReadOnlyFile(const std::filesystem::path& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool is_open() const { return descriptor_ >= 0; }
  // The errno value of the last failure: opening, or the last read().
  int error() const { return error_; }
  // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of the file, -1 on a
  // failure (error() tells which).
  std::ptrdiff_t read(char* buffer, size_t size);

 private:
  int descriptor_ = -1;
  int error_ = 0;
};

}  // namespace tresk::platform
