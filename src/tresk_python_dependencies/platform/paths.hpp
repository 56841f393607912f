#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tresk::platform {

// Paths in the form the system holds them, the form Python's pathlib gives on this platform:
// "." components, repeated separators and a trailing separator dropped, ".." kept (a lexical
// ".." cannot be folded away: the name before it may be a link), written with the platform's
// separator, and "." for an empty path. POSIX keeps a leading "//" of exactly two slashes, which
// POSIX leaves to the system to interpret. On Windows "/" is read as "\", and a drive ("C:",
// "\\server\share", "\\?\C:") stays in front of the root.
std::filesystem::path normal_path(const std::filesystem::path& path);

// `first` joined with `second`, in normal form: an absolute `second` replaces `first`, an empty
// one gives `first`, and "." joined with a name gives the name alone. On Windows, as ntpath.join
// does: a `second` with a root but no drive keeps the drive of `first`; one with another drive
// (compared without letter case) replaces `first`; one with the same drive and no root is added
// to `first`, whose drive keeps its letter case.
std::filesystem::path join_paths(const std::filesystem::path& first,
                                 const std::filesystem::path& second);

// The path named by a UTF-8 text. A plain std::string would be read in the ANSI code page on
// Windows.
std::filesystem::path path_from_utf8(std::string_view text);

// The UTF-8 text of a path. On POSIX a path is its bytes, which are passed through unchanged
// (even when they are not UTF-8); on Windows they go through UTF-16.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace tresk::platform
