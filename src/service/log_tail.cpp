#include "service/log_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {
namespace {

// Fills `buffer` from `offset`; false when the file ends early (cut while we read) or fails.
bool read_exactly(int fd, char* buffer, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t got = ::pread(fd, buffer, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// Drops the CR of every CRLF.
std::string without_crlf(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t from = 0;;) {
    std::size_t crlf = text.find("\r\n", from);
    if (crlf == std::string_view::npos) {
      lines.append(text.substr(from));
      return lines;
    }
    lines.append(text.substr(from, crlf - from));
    from = crlf + 1;
  }
}

}  // namespace

std::filesystem::path service_log_path(const std::filesystem::path& home) { return home / ".vorn" / "logs" / "stdout.log"; }

std::string read_log_tail(const std::filesystem::path& path, std::size_t lines, std::size_t block) {
  if (lines == 0 || block == 0) return {};
  // Non-blocking so a FIFO at the path cannot hold the command up; it is refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return {};
  // What the service appends while we read is left for the next call.
  const off_t size = info.st_size;

  // Blocks from the end backwards until the line feed before the first kept line is in hand.
  std::vector<std::string> blocks;
  off_t block_start = size;
  off_t tail_start = 0;
  off_t text_end = size;  // without a final LF
  std::size_t feeds_seen = 0;
  bool start_found = false;
  while (block_start > 0 && !start_found) {
    const std::size_t length = static_cast<std::size_t>(std::min<off_t>(block_start, static_cast<off_t>(block)));
    block_start -= static_cast<off_t>(length);
    std::string& bytes = blocks.emplace_back(length, '\0');
    if (!read_exactly(fd.get(), bytes.data(), length, block_start)) return {};

    std::size_t scan_end = length;
    if (block_start + static_cast<off_t>(length) == size && bytes.back() == '\n') {
      text_end = size - 1;
      --scan_end;
    }
    while (scan_end > 0) {
      const void* feed = ::memrchr(bytes.data(), '\n', scan_end);
      if (feed == nullptr) break;
      scan_end = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data());
      if (++feeds_seen == lines) {
        tail_start = block_start + static_cast<off_t>(scan_end) + 1;
        start_found = true;
        break;
      }
    }
  }

  std::string tail;
  tail.reserve(static_cast<std::size_t>(size - block_start));
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) tail += *it;
  blocks.clear();
  std::string_view text(tail);
  text = text.substr(static_cast<std::size_t>(tail_start - block_start),
                     static_cast<std::size_t>(text_end - tail_start));
  // The final line's CRLF: its LF was cut off above, so its CR goes too.
  if (text_end < size && text.ends_with('\r')) text.remove_suffix(1);
  return utf8::replace_invalid(without_crlf(text));
}

}  // namespace vornmcp
