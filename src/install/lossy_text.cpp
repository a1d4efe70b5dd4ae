#include "install/lossy_text.hpp"

#include <cstdint>
#include <optional>

namespace vornmcp {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How a lead byte starts a sequence: its length and the range its second byte must fall in
// (Unicode's table of well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF).
struct LeadByte {
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
};

LeadByte lead_byte(unsigned char lead) {
  if (lead < 0x80) return {1};
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

// How many bytes from `at` belong to the sequence: all of it when well-formed (`complete`), else
// the longest prefix that could have begun one, so each such run becomes one U+FFFD.
struct Sequence {
  std::size_t length;
  bool complete;
};

Sequence sequence_at(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const LeadByte lead = lead_byte(byte(0));
  if (lead.length == 0) return {1, false};
  std::size_t length = 1;
  while (length < lead.length && at + length < bytes.size()) {
    const unsigned char low = length == 1 ? lead.low : 0x80, high = length == 1 ? lead.high : 0xBF;
    if (byte(length) < low || byte(length) > high) break;
    ++length;
  }
  return {length, length == lead.length};
}

std::size_t sequence_length(std::string_view bytes, std::size_t at) {
  const Sequence sequence = sequence_at(bytes, at);
  return sequence.complete ? sequence.length : 0;
}

std::uint32_t code_point(std::string_view bytes, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The white space character that ends at `end`, as its byte length, or nothing.
std::optional<std::size_t> white_space_ending_at(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  const std::size_t length = sequence_length(text, start);
  if (length == 0 || start + length != end || !is_white_space(code_point(text, start, length))) return std::nullopt;
  return length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (std::size_t length = sequence_length(bytes, at); length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(kReplacement);
      at += sequence_at(bytes, at).length;
    }
  }
  return text;
}

bool is_well_formed_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    auto length = white_space_ending_at(text, end);
    if (!length) break;
    end -= *length;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t length = sequence_length(text, start);
    if (length == 0 || !is_white_space(code_point(text, start, length))) break;
    start += length;
  }
  return trim_trailing_white_space(text.substr(start));
}

}  // namespace vornmcp
