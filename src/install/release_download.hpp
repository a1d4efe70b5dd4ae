#pragma once

// What the tool's and the skill's downloads share: a body streamed into a temporary file beside
// its destination under a size limit, progress reports for the page, and a way to stop them.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http.hpp"
#include "platform/unique_fd.hpp"

namespace vornmcp {

// The largest bodies accepted. Far above what is published, far below what would hurt the machine.
inline constexpr std::uint64_t default_tool_max_bytes = 256ull << 20;
inline constexpr std::uint64_t default_signature_max_bytes = 1ull << 10;
inline constexpr std::uint64_t skill_archive_max_bytes = 64ull << 20;

// How often the page hears about a running download at most.
inline constexpr std::chrono::milliseconds progress_interval{100};

// The answer of a download stopped by cancel_install.
inline constexpr std::string_view cancelled_text = "已取消";

// Receives a download's progress on the thread that runs it.
using ProgressSink = std::function<void(const TransferProgress&)>;

// Stops downloads on request: every token handed out before the latest cancel_all() reads as
// cancelled from then on; tokens handed out later do not.
class CancelSwitch {
 public:
  class Token {
   public:
    // A token nothing cancels.
    Token() = default;
    bool cancelled() const { return owner_ != nullptr && owner_->generation_.load() != generation_; }

   private:
    friend class CancelSwitch;
    Token(const CancelSwitch* owner, std::uint64_t generation) : owner_(owner), generation_(generation) {}
    const CancelSwitch* owner_ = nullptr;
    std::uint64_t generation_ = 0;
  };

  CancelSwitch() = default;
  CancelSwitch(const CancelSwitch&) = delete;
  CancelSwitch& operator=(const CancelSwitch&) = delete;

  Token token() const { return Token(this, generation_.load()); }
  void cancel_all() { generation_.fetch_add(1); }

 private:
  std::atomic<std::uint64_t> generation_{0};
};

// Passes progress on at most once per interval, and the final state once more at the end, so a
// fast download does not flood the page with events.
class ProgressThrottle {
 public:
  ProgressThrottle(ProgressSink sink, std::chrono::milliseconds interval)
      : sink_(std::move(sink)), interval_(interval) {}

  void report(const TransferProgress& progress, std::chrono::steady_clock::time_point now);
  // Passes on the last state reported (all zero when none was), unless it was just passed on.
  void finish();

 private:
  ProgressSink sink_;
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_sent_at_;
  TransferProgress latest_;
  bool latest_sent_ = false;
};

// A file made under a unique name that is deleted again unless it is renamed into place.
class TemporaryFile {
 public:
  // Creates "<folder>/<prefix>XXXXXX", mode 0600. The OS error text on failure.
  static std::expected<TemporaryFile, std::string> create(const std::filesystem::path& folder, std::string_view prefix);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  // Sets the mode, flushes the file to disk and renames it to `target`, which replaces whatever
  // entry is there (a symbolic link itself, never the file it points to). The OS error text on
  // failure, when the temporary file is still deleted.
  std::expected<void, std::string> rename_to(const std::filesystem::path& target, mode_t mode);

 private:
  TemporaryFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  // Empty once the file is renamed into place.
  std::filesystem::path path_;
};

struct DownloadRequest {
  std::string url;
  std::uint64_t max_bytes = 0;
  // Throttled to progress_interval; told the final state once the download ends. May be empty.
  ProgressSink progress{};
  CancelSwitch::Token cancel{};
};

struct DownloadFailure {
  enum class Kind {
    // The source failed: a status outside 2xx, a transport failure, a body over the limit.
    source,
    // The temporary file could not be made or written.
    local,
    cancelled,
  };
  Kind kind = Kind::source;
  // The source answered, with a body past the size limit: it was reachable.
  bool too_large = false;
  // "HTTP 404 Not Found", the client's text, the size limit, or the OS error text.
  std::string text;
};

// Streams a 2xx answer's body into a new temporary file in `folder`. Nothing of the body is held
// in memory, and the file is gone again on every failure.
std::expected<TemporaryFile, DownloadFailure> download_to_temporary_file(HttpClient& client,
                                                                         const DownloadRequest& request,
                                                                         const std::filesystem::path& folder,
                                                                         std::string_view prefix);

// What the page shows for a body past its limit: "文件大小超过上限 256 MiB" (or "1 KiB", "1000 字节").
std::string size_limit_text(std::uint64_t max_bytes);

}  // namespace vornmcp
