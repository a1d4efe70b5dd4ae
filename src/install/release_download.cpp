#include "install/release_download.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

void ProgressThrottle::report(const TransferProgress& progress, std::chrono::steady_clock::time_point now) {
  latest_ = progress;
  latest_sent_ = false;
  if (!sink_ || (last_sent_at_ && now - *last_sent_at_ < interval_)) return;
  last_sent_at_ = now;
  latest_sent_ = true;
  sink_(latest_);
}

void ProgressThrottle::finish() {
  if (!sink_ || latest_sent_) return;
  latest_sent_ = true;
  sink_(latest_);
}

std::expected<TemporaryFile, std::string> TemporaryFile::create(const fs::path& folder, std::string_view prefix) {
  std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).native();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  return TemporaryFile(std::move(fd), fs::path(std::move(pattern)));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
  other.path_.clear();
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, std::string> TemporaryFile::rename_to(const fs::path& target, mode_t mode) {
  if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0) return std::unexpected(os_error_text(errno));
  if (::close(fd_.release()) != 0) return std::unexpected(os_error_text(errno));
  // rename() never follows a link at `target`: the link is what gets replaced.
  if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(os_error_text(errno));
  path_.clear();
  // Makes the rename itself durable; a failure here loses nothing already visible.
  const fs::path folder = target.parent_path();
  if (UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.get());
  }
  return {};
}

std::string size_limit_text(std::uint64_t max_bytes) {
  std::string text = "文件大小超过上限 ";
  if (max_bytes != 0 && max_bytes % (1ull << 20) == 0) return text + std::to_string(max_bytes >> 20) + " MiB";
  if (max_bytes != 0 && max_bytes % (1ull << 10) == 0) return text + std::to_string(max_bytes >> 10) + " KiB";
  return text + std::to_string(max_bytes) + " 字节";
}

std::expected<TemporaryFile, DownloadFailure> download_to_temporary_file(HttpClient& client,
                                                                         const DownloadRequest& request,
                                                                         const fs::path& folder,
                                                                         std::string_view prefix) {
  using Kind = DownloadFailure::Kind;
  auto file = TemporaryFile::create(folder, prefix);
  if (!file) return std::unexpected(DownloadFailure{.kind = Kind::local, .text = std::move(file.error())});

  ProgressThrottle throttle(request.progress, progress_interval);
  const TransferOptions options{
      .max_bytes = request.max_bytes,
      .on_progress =
          [&throttle](const TransferProgress& progress) {
            throttle.report(progress, std::chrono::steady_clock::now());
          },
      .cancelled = [&request] { return request.cancel.cancelled(); },
  };
  auto status = client.download(request.url, file->fd(), options);
  throttle.finish();
  if (!status) {
    const HttpFailure& failure = status.error();
    switch (failure.kind) {
      case HttpFailure::Kind::cancelled:
        return std::unexpected(DownloadFailure{.kind = Kind::cancelled, .text = std::string(cancelled_text)});
      case HttpFailure::Kind::not_written:
        return std::unexpected(DownloadFailure{.kind = Kind::local, .text = failure.text});
      case HttpFailure::Kind::too_large:
        return std::unexpected(
            DownloadFailure{.kind = Kind::source, .too_large = true, .text = size_limit_text(request.max_bytes)});
      case HttpFailure::Kind::transport:
        break;
    }
    // A failure after a non-2xx head (its body cut short, say) is reported by its status.
    if (failure.status != 0 && (failure.status < 200 || failure.status > 299)) {
      return std::unexpected(DownloadFailure{.kind = Kind::source, .text = "HTTP " + http_status_text(failure.status)});
    }
    return std::unexpected(DownloadFailure{.kind = Kind::source, .text = failure.text});
  }
  if (*status < 200 || *status > 299) {
    return std::unexpected(DownloadFailure{.kind = Kind::source, .text = "HTTP " + http_status_text(*status)});
  }
  return std::move(*file);
}

}  // namespace vornmcp
