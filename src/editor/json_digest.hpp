#pragma once

#include <cstdint>
#include <string_view>

namespace vornmcp {

// A running fingerprint of a JSON document's meaning: the sequence of its values, member names and
// brackets, strings decoded and numbers as written. Two readers of the same file that agree on its
// meaning produce the same fingerprint; the scanner and the library reader both feed one, so an
// edit can be checked without holding either document in memory.
class JsonDigest {
 public:
  void add(char tag) { mix(static_cast<unsigned char>(tag)); }
  void add(char tag, std::string_view bytes) {
    add(tag);
    for (std::uint64_t length = bytes.size(); length != 0; length >>= 8) mix(length & 0xFF);
    mix(0x100);
    for (unsigned char c : bytes) mix(c);
  }
  // A number as the library reports it: "-0" is the integer 0, everything else as written.
  void add_number(std::string_view text) { add('N', text == "-0" ? std::string_view("0") : text); }

  bool operator==(const JsonDigest&) const = default;

 private:
  void mix(std::uint64_t value) {
    first_ = (first_ ^ value) * 0x100000001B3ULL;
    second_ = (second_ + value + 1) * 0x9E3779B97F4A7C15ULL;
    second_ ^= second_ >> 29;
  }

  std::uint64_t first_ = 0xCBF29CE484222325ULL;
  std::uint64_t second_ = 0x84222325CBF29CE4ULL;
};

}  // namespace vornmcp
