#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

// The system's text for `error`, of the kind it means.
Error os_error(int error) { return {error == ENOENT ? ErrorKind::not_found : ErrorKind::io, os_error_text(error)}; }

}  // namespace

namespace {

// Follows a chain of symbolic links to the path that is finally written, which need not exist yet.
std::expected<fs::path, std::string> resolve_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(os_error_text(errno));
    }
    if (!S_ISLNK(info.st_mode)) return path;
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    if (error) return std::unexpected(os_error_text(error.value()));
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(os_error_text(ELOOP));
}

mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A temporary file of a write is named ".<target name>.tmp-<writer pid>-XXXXXX"; writers before
// the pid was put in named it ".<target name>.tmp-XXXXXX".
std::string temporary_name_start(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

// Any temporary file this old is no write in progress, whoever made it: writes take moments, and
// the pid in a name may since have been given to another process.
constexpr auto stale_temporary_age = std::chrono::minutes(1);

bool is_random_part(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

struct TemporaryName {
  bool ours = false;
  std::optional<pid_t> writer;
};

TemporaryName read_temporary_name(std::string_view name, std::string_view start) {
  if (!name.starts_with(start)) return {};
  std::string_view rest = name.substr(start.size());
  if (is_random_part(rest)) return {.ours = true, .writer = std::nullopt};
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !is_random_part(rest.substr(dash + 1))) return {};
  pid_t writer = 0;
  const std::string_view digits = rest.substr(0, dash);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), writer);
  if (error != std::errc{} || end != digits.data() + digits.size() || writer <= 0) return {};
  return {.ours = true, .writer = writer};
}

// Removes what writes of `target` killed before their rename left beside it (each may hold a
// secret such as the settings' key): temporary files whose writer is gone or that are older than
// stale_temporary_age. Best effort: a file that cannot be removed stays for the next write.
void remove_stale_temporaries(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string start = temporary_name_start(target);
  const auto now = std::chrono::system_clock::now();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const TemporaryName name = read_temporary_name(it->path().filename().native(), start);
    if (!name.ours) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    const bool writer_gone = name.writer && ::kill(*name.writer, 0) != 0 && errno == ESRCH;
    if (writer_gone || now - modified > stale_temporary_age) ::unlink(it->path().c_str());
  }
}

}  // namespace

void reserve_large_text(std::string& text, std::size_t bytes) {
  text.reserve(bytes);
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  if (bytes < 2 * huge_page) return;
  // Only whole huge pages inside the string's own buffer; the advice is a hint and may be ignored.
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t begin = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (start + text.capacity()) & ~(huge_page - 1);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the address was rounded as an integer on purpose.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  std::string contents;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (got == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<std::string, Error> read_regular_file(const fs::path& path, std::size_t max_bytes, LinkAtPath link) {
  const int no_follow = link == LinkAtPath::refuse ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | no_follow));
  if (!fd) {
    if (errno == ELOOP && no_follow != 0)
      return std::unexpected(Error{ErrorKind::not_regular_file, "is a symbolic link"});
    return std::unexpected(os_error(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(os_error(EISDIR));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(Error{ErrorKind::not_regular_file, std::string(not_regular_file_error)});
  const Error too_large{ErrorKind::too_large, "is larger than " + std::to_string(max_bytes) + " bytes"};
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::unexpected(too_large);

  // The size is only a hint: the file may grow while it is read, so the limit is checked on what
  // arrives. The bytes go straight into the string, neither copied nor zeroed first (files of tens
  // of megabytes); the byte of room past the expected size tells growth from the end.
  std::string contents;
  reserve_large_text(contents, std::min<std::size_t>(static_cast<std::size_t>(info.st_size), max_bytes) + 1);
  for (;;) {
    if (contents.size() == contents.capacity()) {
      if (contents.size() > max_bytes) return std::unexpected(too_large);
      contents.reserve(std::min(contents.capacity() * 2, max_bytes + 1));
    }
    ssize_t got = 0;
    const std::size_t filled = contents.size();
    contents.resize_and_overwrite(contents.capacity(), [&](char* data, std::size_t room) {
      got = ::read(fd.get(), data + filled, room - filled);
      return filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
  }
  if (contents.size() > max_bytes) return std::unexpected(too_large);
  return contents;
}

namespace {

// Whether the regular file at `path` holds exactly `expected`, read in pieces so a large file is
// never held twice. The open never blocks; anything but a regular file does not match.
bool file_holds_exactly(const fs::path& path, std::string_view expected) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uintmax_t>(info.st_size) != expected.size()) return false;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return expected.empty();
    const auto length = static_cast<std::size_t>(got);
    if (length > expected.size() || expected.compare(0, length, std::string_view(buffer, length)) != 0) return false;
    expected.remove_prefix(length);
  }
}

}  // namespace

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, std::string> create_directories(const fs::path& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return {};
}

std::expected<void, Error> replace_file_atomically(const fs::path& path, std::string_view contents,
                                                   ReplaceOptions options) {
  auto target = resolve_links(path);
  if (!target) return std::unexpected(Error{ErrorKind::io, target.error()});

  mode_t mode = 0666 & ~current_umask();
  if (struct stat info{}; ::stat(target->c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::unexpected(os_error(EISDIR));
    // A FIFO or a device there is not ours to replace (and a link to /dev/null must not turn it into a file).
    if (!S_ISREG(info.st_mode))
      return std::unexpected(Error{ErrorKind::not_regular_file, std::string(not_regular_file_error)});
    mode = info.st_mode & 07777;
  }
  if (options.mode) mode = *options.mode;

  remove_stale_temporaries(*target);
  fs::path folder = target->parent_path();
  std::string pattern = (folder / (temporary_name_start(*target) + std::to_string(::getpid()) + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(os_error(errno));

  auto fail = [&](int error) -> std::expected<void, Error> {
    ::unlink(name.data());
    return std::unexpected(os_error(error));
  };
  if (auto written = write_all(fd.get(), contents); !written) {
    ::unlink(name.data());
    return std::unexpected(Error{ErrorKind::io, written.error()});
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  const auto changed = [&]() -> std::expected<void, Error> {
    ::unlink(name.data());
    return std::unexpected(Error{ErrorKind::changed_while_editing, std::string(file_changed_error)});
  };
  if (options.only_if_absent) {
    if (::renameat2(AT_FDCWD, name.data(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return changed();
      if (errno != EINVAL && errno != ENOSYS) return fail(errno);
      // A file system without the flag: the check and the rename are two steps.
      if (entry_exists(*target)) return changed();
      if (::rename(name.data(), target->c_str()) != 0) return fail(errno);
    }
  } else if (options.only_if_unchanged_from) {
    // Compared as late as possible: whatever rewrote the file in the meantime wins.
    const std::string_view expected = *options.only_if_unchanged_from;
    if (!file_holds_exactly(*target, expected)) return changed();
    // Swapped rather than renamed over: the file taken out is still there to be compared, so a
    // writer that replaced or rewrote it after the comparison gets it back.
    if (::renameat2(AT_FDCWD, name.data(), AT_FDCWD, target->c_str(), RENAME_EXCHANGE) != 0) {
      if (errno == ENOENT) return changed();
      if (errno != EINVAL && errno != ENOSYS) return fail(errno);
      if (::rename(name.data(), target->c_str()) != 0) return fail(errno);
    } else if (!file_holds_exactly(name.data(), expected)) {
      // Theirs is back in place; ours, now under the temporary name, goes.
      if (::renameat2(AT_FDCWD, name.data(), AT_FDCWD, target->c_str(), RENAME_EXCHANGE) != 0)
        return std::unexpected(os_error(errno));
      return changed();
    } else {
      ::unlink(name.data());
    }
  } else if (::rename(name.data(), target->c_str()) != 0) {
    return fail(errno);
  }

  // Make the rename itself durable; a failure here loses nothing already visible.
  if (UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.get());
  }
  return {};
}

}  // namespace vornmcp
