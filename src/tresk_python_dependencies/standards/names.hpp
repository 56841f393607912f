#pragma once

#include <string>
#include <string_view>

namespace tresk::standards {

// The normalized form of a distribution or extra name: lower case, and every run of "-", "_"
// and "." made one "-", so that "Foo_Bar", "foo.bar" and "FOO--bar" name one distribution.
// Any text is accepted; nothing is checked.
std::string canonicalize_name(std::string_view name);

}  // namespace tresk::standards
