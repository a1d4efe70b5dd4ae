#include "editor/utf8.hpp"

namespace vornmcp {
namespace {

struct Sequence {
  bool valid;
  // The whole sequence when valid; otherwise the bytes that one U+FFFD stands for (at least one).
  std::size_t length;
};

Sequence sequence_at(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {true, 1};
  std::size_t following = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
  } else if (lead == 0xE0) {
    following = 2, low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    following = 2;
  } else if (lead == 0xED) {
    following = 2, high = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (lead == 0xF0) {
    following = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    following = 3;
  } else if (lead == 0xF4) {
    following = 3, high = 0x8F;
  } else {
    return {false, 1};
  }
  for (std::size_t k = 1; k <= following; ++k) {
    if (at + k >= bytes.size()) return {false, k};
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if (next < low || next > high) return {false, k};
    low = 0x80, high = 0xBF;
  }
  return {true, following + 1};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, at);
    if (sequence.valid) {
      text.append(bytes.substr(at, sequence.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    at += sequence.length;
  }
  return text;
}

std::string path_text(const std::filesystem::path& path) { return replace_invalid_utf8(path.native()); }

}  // namespace vornmcp
