#pragma once

#include <string>
#include <vector>

#include "platform/utf8.hpp"
#include "service/log_tail.hpp"

namespace vornmcp::testing {

inline bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The log tail as plainly as it can be said, on the whole file: the model the backward reader
// must agree with, in the unit tests and the fuzz target. Only the last `max_bytes` of the file
// count; a line whose beginning lies before them, or that is longer than `max_line_bytes`, keeps
// its end, from a character's first byte on, behind the marker.
inline std::string model_tail(const std::string& file, const LogTailLimits& limits) {
  const std::size_t start = file.size() > limits.max_bytes ? file.size() - limits.max_bytes : 0;
  const bool first_line_cut = start > 0 && file[start - 1] != '\n';
  const std::string text = file.substr(start);
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t feed = text.find('\n', from);
    if (feed == std::string::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    std::string line = text.substr(from, feed - from);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
    from = feed + 1;
  }
  std::string joined;
  const std::size_t first = lines.size() > limits.lines ? lines.size() - limits.lines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string line = lines[i];
    bool cut = i == 0 && first_line_cut;
    if (line.size() > limits.max_line_bytes) {
      line = line.substr(line.size() - limits.max_line_bytes);
      cut = true;
    }
    if (cut) {
      for (int skipped = 0; skipped < 3 && !line.empty() && is_continuation_byte(line.front()); ++skipped) {
        line.erase(0, 1);
      }
      line.insert(0, log_cut_marker);
    }
    joined += (i == first ? "" : "\n") + line;
  }
  return utf8::replace_invalid(joined);
}

}  // namespace vornmcp::testing
