// The log tail on a 1 MiB and a 1 GiB log: the time should not follow the file's size. The 1 GiB
// file is about 1 MiB of log lines behind a hole, so it costs no disk; the whole-process comparison
// with `tail -n 200` on a real 1 GiB file is in bench/service_bench.py.
// Reference: one pread of exactly the bytes the last 200 lines span.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/unique_fd.hpp"
#include "service/log_tail.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t log_size = 1 << 20;

std::string log_lines(std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += "2025-06-11T08:00:00Z INFO mcp: request " + std::to_string(i) + " handled in 3 ms\n";
  }
  return text;
}

class LogFile {
 public:
  // `hole` bytes of nothing, then about 1 MiB of log lines.
  explicit LogFile(off_t hole) {
    path_ =
        fs::temp_directory_path() / ("vornmcp-log-bench-" + std::to_string(::getpid()) + "-" + std::to_string(hole));
    const std::string lines = log_lines(log_size);
    vornmcp::UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    size_ = hole + static_cast<off_t>(lines.size());
    if (!fd || ::pwrite(fd.get(), lines.data(), lines.size(), hole) != static_cast<ssize_t>(lines.size())) {
      throw std::runtime_error("cannot write " + path_.string());
    }
    tail_bytes_ = 0;
    std::size_t feeds = 0;
    for (std::size_t i = lines.size() - 1; i-- > 0;) {
      if (lines[i] == '\n' && ++feeds == vornmcp::log_tail_lines) {
        tail_bytes_ = lines.size() - i - 1;
        break;
      }
    }
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { ::unlink(path_.c_str()); }
  const fs::path& path() const { return path_; }
  std::size_t tail_bytes() const { return tail_bytes_; }
  off_t size() const { return size_; }

 private:
  fs::path path_;
  off_t size_;
  std::size_t tail_bytes_;
};

void ReadLogTail(benchmark::State& state) {
  LogFile log(static_cast<off_t>(state.range(0)));
  for (auto _ : state) {
    std::string tail = vornmcp::read_log_tail(log.path());
    benchmark::DoNotOptimize(tail);
  }
  state.counters["file_MiB"] = static_cast<double>(log.size()) / (1 << 20);
}
// A 1 MiB log, and the same lines at the end of a 1 GiB one.
BENCHMARK(ReadLogTail)->Arg(0)->Arg((1 << 30) - static_cast<int64_t>(log_size));

void PreadTailBytes(benchmark::State& state) {
  LogFile log(0);
  std::string buffer(log.tail_bytes(), '\0');
  for (auto _ : state) {
    vornmcp::UniqueFd fd(::open(log.path().c_str(), O_RDONLY | O_CLOEXEC));
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    benchmark::DoNotOptimize(::pread(fd.get(), buffer.data(), buffer.size(), size - static_cast<off_t>(buffer.size())));
  }
}
BENCHMARK(PreadTailBytes);

}  // namespace
