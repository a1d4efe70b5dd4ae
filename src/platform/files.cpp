#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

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

}  // namespace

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

std::expected<std::string, std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::unexpected(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected("is not a regular file");
  const std::string too_large = "is larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::unexpected(too_large);

  // The size is only a hint: the file may grow while it is read, so the limit is checked on what arrives.
  std::string contents;
  contents.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (got == 0) return contents;
    if (contents.size() + static_cast<std::size_t>(got) > max_bytes) return std::unexpected(too_large);
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<void, std::string> create_directories(const fs::path& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return {};
}

std::expected<void, std::string> replace_file_atomically(const fs::path& path, std::string_view contents,
                                                         ReplaceOptions options) {
  auto target = resolve_links(path);
  if (!target) return std::unexpected(target.error());

  mode_t mode = 0666 & ~current_umask();
  if (struct stat info {}; ::stat(target->c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
    mode = info.st_mode & 07777;
  }
  if (options.mode) mode = *options.mode;

  fs::path folder = target->parent_path();
  std::string pattern = (folder / ("." + target->filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));

  auto fail = [&](int error) -> std::expected<void, std::string> {
    ::unlink(name.data());
    return std::unexpected(os_error_text(error));
  };
  if (auto written = write_all(fd.get(), contents); !written) {
    ::unlink(name.data());
    return written;
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (options.only_if_unchanged_from) {
    // Compared as late as possible: whatever rewrote the file in the meantime wins.
    auto current = read_regular_file(*target, options.only_if_unchanged_from->size());
    if (!current || *current != *options.only_if_unchanged_from) {
      ::unlink(name.data());
      return std::unexpected(std::string(file_changed_error));
    }
  }
  if (::rename(name.data(), target->c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here loses nothing already visible.
  if (UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.get());
  }
  return {};
}

}  // namespace vornmcp
