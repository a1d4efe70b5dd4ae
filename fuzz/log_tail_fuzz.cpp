// The log tail on arbitrary files and limits agrees with the whole-file model the unit tests use:
// the last lines within the byte limit, long lines cut behind the marker. The first four bytes
// choose the limits (small ones, so that every limit is crossed), the rest is the file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "service/log_tail.hpp"
#include "support/log_tail_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornmcp;
  if (size < 4) return 0;
  const LogTailLimits limits{.lines = 1 + data[0] % 16u,
                             .max_bytes = 1 + data[1] * 8u,
                             .max_line_bytes = 1 + data[2] % 64u,
                             .block = 1 + data[3] % 32u};
  const std::string file(reinterpret_cast<const char*>(data) + 4, size - 4);

  // A file in memory, read through its /proc path as any log would be.
  static const int fd = ::memfd_create("log", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) __builtin_trap();
  if (::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) __builtin_trap();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  if (read_log_tail(path, limits) != testing::model_tail(file, limits)) __builtin_trap();
  if (read_log_tail(path) != testing::model_tail(file, LogTailLimits{})) __builtin_trap();
  return 0;
}
