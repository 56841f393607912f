#pragma once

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
// whole. On POSIX a replaced file's permission bits are kept. On failure the new file is
// removed and std::filesystem::filesystem_error is thrown with `target` as its path.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

// write_file_atomically of `text` with platform line ends (to_platform_line_ends).
void write_text_file_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace tresk::platform
