#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vornmcp::utf8 {
namespace {

// Length of the well-formed sequence at the start of `bytes`, or 0 when it is ill-formed; in that
// case `subpart` is the length of its maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t& subpart) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  subpart = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return 0;
    const unsigned char next = byte(i);
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
    subpart = i + 1;
  }
  return length;
}

std::uint32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
      return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
      return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
  }
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t subpart = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    // Settings files are mostly ASCII: eight such bytes at a time.
    std::uint64_t word = 0;
    if (i + sizeof word <= bytes.size() &&
        (std::memcpy(&word, bytes.data() + i, sizeof word), word & 0x8080808080808080ULL) == 0) {
      i += sizeof word;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(bytes.substr(i), subpart);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

namespace {

// Copies `bytes` with U+FFFD in place of every maximal invalid subpart (when `invalid_too`) and of every
// character `replaced` picks; ASCII is never replaced.
std::string with_replacements(std::string_view bytes, bool invalid_too, bool (*replaced)(char32_t)) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t clean_from = 0, subpart = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(bytes.substr(i), subpart);
    const std::size_t step = length != 0 ? length : subpart;
    const bool replace = length == 0 ? invalid_too : replaced != nullptr && replaced(decode(bytes.substr(i, length)));
    if (replace) {
      text.append(bytes.substr(clean_from, i - clean_from));
      text.append("\xEF\xBF\xBD");
      clean_from = i + step;
    }
    i += step;
  }
  text.append(bytes.substr(clean_from));
  return text;
}

}  // namespace

std::string replace_invalid(std::string_view bytes) { return with_replacements(bytes, true, nullptr); }

std::string replace_characters(std::string_view bytes, bool (*replaced)(char32_t)) {
  return with_replacements(bytes, false, replaced);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t subpart = 0;
  while (!text.empty()) {
    const std::size_t length = sequence_length(text, subpart);
    if (length == 0 || !is_white_space(decode(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  return trim_trailing_white_space(text);
}

std::string_view trim_trailing_white_space(std::string_view text) {
  std::size_t subpart = 0;
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    const std::string_view last = text.substr(start);
    if (sequence_length(last, subpart) != last.size() || !is_white_space(decode(last))) break;
    text.remove_suffix(last.size());
  }
  return text;
}

}  // namespace vornmcp::utf8
