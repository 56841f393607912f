#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace tresk::platform {

// Conversions between the UTF-8 that the system speaks and the UTF-16 of Win32 calls.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

}  // namespace tresk::platform
#endif
