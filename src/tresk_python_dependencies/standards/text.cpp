/*
 * Reads and writes UTF-8 one code point at a time and builds Python-like string operations on top.
 * The loops that count, lower, strip and split lines advance by the length decode_code_point
 * returns, which is at least one byte, so they end even on invalid input. Stripping from the right
 * goes through previous_start, which checks its guess with the same decoder. Classes beyond ASCII
 * come from binary searches, which need the unicode_data tables to be sorted. Functions returning
 * string_views hand out pieces of the caller's text, which must outlive them.
 */
#include "tresk_python_dependencies/standards/text.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>

#include "tresk_python_dependencies/standards/unicode_data.hpp"

namespace tresk::standards {

DecodedCodePoint decode_code_point(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return {lead, 1};
  }
  size_t length = 0;
  char32_t value = 0;
  // The high bits of the lead byte give the length and its low bits start the value. For C3 A9 the
  // lead leaves 0x03 and the next byte adds 0x29, so (0x03 << 6) | 0x29 = 0xE9.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  // Must come before the loop, which reads up to text[at + length - 1]. A sequence cut off by the
  // end of the text is taken as single invalid bytes.
  if (at + length > text.size()) {
    return {0xFFFD, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      return {0xFFFD, 1};
    }
    value = (value << 6) | (next & 0x3F);
  }
  // An overlong form ("\xC0\xBA" for ":") or a value past U+10FFFF is no character either:
  // read as one, it would change length when written back.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Surrogates pass both tests, so the three-byte form that append_utf8 writes for them reads back
  // as one code point.
  if (value < kSmallest[length] || value > 0x10FFFF) {
    return {0xFFFD, 1};
  }
  return {value, length};
}

namespace {

// The start of the code point that ends just before `end`.
size_t previous_start(std::string_view text, size_t end) {
  // Needs end > 0. The walk stops after three continuation bytes, the most a sequence can have.
  size_t start = end - 1;
  size_t continuation = 0;
  while (start > 0 && continuation < 3 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
    ++continuation;
  }
  // The guess holds only if decoding from it ends exactly at `end`. For "a\x80" the walk reaches
  // "a", whose length 1 is not 2, so the stray last byte counts alone.
  if (decode_code_point(text, start).length == end - start) {
    return start;
  }
  return end - 1;
}

// The range of the sorted `ranges` that holds `c`, or null.
const unicode_data::CodePointRange* find_range(std::span<const unicode_data::CodePointRange> ranges,
                                               char32_t c) {
  // upper_bound finds the first range that starts after `c`, so only the range before it can hold
  // `c`. At begin() there is none, and std::prev must not be taken.
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), c,
                       [](char32_t value, const unicode_data::CodePointRange& range) {
                         return value < range.first;
                       });
  if (after == ranges.begin() || c > std::prev(after)->last) {
    return nullptr;
  }
  return &*std::prev(after);
}

// The value of a decimal digit of any script, as int() reads it, or -1.
int decimal_value(char32_t c) {
  if (c >= '0' && c <= '9') {
    return static_cast<int>(c - '0');
  }
  if (c < 0x80) {
    return -1;
  }
  // Relies on each range starting at a digit zero and holding whole runs of ten: in a range from
  // U+0660, U+0661 gives 1.
  const unicode_data::CodePointRange* range = find_range(unicode_data::kDecimalRanges, c);
  return range == nullptr ? -1 : static_cast<int>((c - range->first) % 10);
}

// The white space that int() skips around a number: Python's, but for U+001C to U+001F, which
// int() keeps as they are (being ASCII) and then refuses.
bool is_int_white_space(char32_t c) { return is_python_whitespace(c) && (c < 0x1C || c > 0x1F); }

bool is_line_break(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
    case U'\v':
    case U'\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

}  // namespace

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

size_t count_code_points(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += decode_code_point(text, at).length) {
    ++count;
  }
  return count;
}

bool is_python_word_character(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return find_range(unicode_data::kWordRanges, c) != nullptr;
}

std::string python_lower(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const DecodedCodePoint d = decode_code_point(text, at);
    // An invalid byte also has length 1 but decodes to U+FFFD; the value test keeps it out of the
    // ASCII branch.
    if (d.length == 1 && d.value < 0x80) {
      const char c = text[at];
      lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (d.value == 0x130) {
      lowered += "i\xCC\x87";  // U+0130 is the one code point that lowers to two: "i" and U+0307
    } else {
      const auto table = unicode_data::kLowerCase;
      const auto found = std::lower_bound(table.begin(), table.end(), d.value,
                                          [](const unicode_data::CodePointMapping& mapping,
                                             char32_t value) { return mapping.from < value; });
      if (found != table.end() && found->from == d.value) {
        append_utf8(lowered, found->to);
      } else {
        lowered.append(text.substr(at, d.length));  // invalid UTF-8 stays as it is
      }
    }
    at += d.length;
  }
  return lowered;
}

bool is_python_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view python_strip(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const DecodedCodePoint d = decode_code_point(text, begin);
    if (!is_python_whitespace(d.value)) {
      break;
    }
    begin += d.length;
  }
  size_t end = text.size();
  // Stopping at `begin` keeps the two ends from crossing: a text of white space alone gives an
  // empty view.
  while (end > begin) {
    const size_t start = previous_start(text, end);
    if (!is_python_whitespace(decode_code_point(text, start).value)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view drop_last_code_point(std::string_view text) {
  if (text.empty()) {
    return text;
  }
  return text.substr(0, previous_start(text, text.size()));
}

std::vector<std::string_view> python_splitlines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t line_start = 0;
  size_t at = 0;
  while (at < text.size()) {
    const DecodedCodePoint d = decode_code_point(text, at);
    if (!is_line_break(d.value)) {
      at += d.length;
      continue;
    }
    lines.push_back(text.substr(line_start, at - line_start));
    at += d.length;
    // The line feed of a "\r\n" pair belongs to the same break; left in place it would add an
    // empty line.
    if (d.value == U'\r' && at < text.size() && text[at] == '\n') {
      ++at;
    }
    line_start = at;
  }
  if (line_start < text.size()) {
    lines.push_back(text.substr(line_start));
  }
  return lines;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    // The separator must not be empty: it would be found at `start` again and again, and the loop
    // would not end.
    const size_t found = text.find(separator, start);
    if (found == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

std::optional<int> python_int(std::string_view text) {
  size_t at = 0;
  const auto peek = [&] { return decode_code_point(text, at); };
  const auto skip_white_space = [&] {
    while (at < text.size()) {
      const DecodedCodePoint d = peek();
      if (!is_int_white_space(d.value)) {
        return;
      }
      at += d.length;
    }
  };
  skip_white_space();
  bool negative = false;
  // No white space is skipped after the sign, so "- 3" meets the space before a digit and is
  // refused.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Past INT_MAX + 1 the magnitude no longer matters: either end of int is reached.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT_MAX) + 1;
  std::int64_t magnitude = 0;
  bool digits = false;
  bool after_underscore = false;
  while (at < text.size()) {
    const DecodedCodePoint d = peek();
    const int value = decimal_value(d.value);
    if (value >= 0) {
      // Capping at each step keeps the product far inside 64 bits, however many digits follow.
      magnitude = std::min(magnitude * 10 + value, kLimit);
      digits = true;
      after_underscore = false;
    } else if (d.value == '_' && digits && !after_underscore) {
      after_underscore = true;
    } else {
      break;
    }
    at += d.length;
  }
  // A trailing underscore, as in "1_", leaves the flag set.
  if (!digits || after_underscore) {
    return std::nullopt;
  }
  skip_white_space();
  if (at != text.size()) {
    return std::nullopt;
  }
  // The cap is one past INT_MAX, so a negative number can reach INT_MIN itself, while a positive
  // one is cut to INT_MAX below.
  if (negative) {
    return static_cast<int>(std::max(-magnitude, static_cast<std::int64_t>(INT_MIN)));
  }
  return static_cast<int>(std::min(magnitude, static_cast<std::int64_t>(INT_MAX)));
}

}  // namespace tresk::standards
