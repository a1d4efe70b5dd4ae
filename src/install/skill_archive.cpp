#include "install/skill_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/shared_library.hpp"
#include "platform/unique_fd.hpp"

namespace vornmcp {
namespace {

// The functions of libarchive the unpacking calls. Like libcurl it is loaded on first use: linked,
// its dependencies would slow every start of the executables for the rare skill install.
struct Libarchive {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_support_filter_gzip) support_filter_gzip;
  decltype(&archive_read_support_format_tar) support_format_tar;
  decltype(&archive_read_open_filename) open_filename;
  decltype(&archive_read_next_header) next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_read_free) read_free;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_mode) entry_mode;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_size) entry_size;
};

// libarchive's file name has carried ABI version 13 since 2011.
constexpr const char* libarchive_name = "libarchive.so.13";

std::expected<Libarchive, std::string> load_libarchive() {
  return load_library<Libarchive>(libarchive_name, [](SharedLibrary& library, Libarchive& la) {
    library.bind(la.read_new, "archive_read_new")
        .bind(la.support_filter_gzip, "archive_read_support_filter_gzip")
        .bind(la.support_format_tar, "archive_read_support_format_tar")
        .bind(la.open_filename, "archive_read_open_filename")
        .bind(la.next_header, "archive_read_next_header")
        .bind(la.read_data, "archive_read_data")
        .bind(la.read_free, "archive_read_free")
        .bind(la.error_string, "archive_error_string")
        .bind(la.entry_pathname, "archive_entry_pathname")
        .bind(la.entry_filetype, "archive_entry_filetype")
        .bind(la.entry_mode, "archive_entry_mode")
        .bind(la.entry_hardlink, "archive_entry_hardlink")
        .bind(la.entry_size, "archive_entry_size");
  });
}

const std::expected<Libarchive, std::string>& libarchive() {
  static const std::expected<Libarchive, std::string> loaded = load_libarchive();
  return loaded;
}

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The parts of a member's path below the top folder, without empty and "." parts; none for the
// top folder itself. Or why the path may not be unpacked.
std::expected<std::vector<std::string>, std::string> parts_below_top(std::string_view name) {
  if (name.starts_with('/')) return std::unexpected(std::string("has an absolute path"));
  std::vector<std::string> parts;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part == "..") return std::unexpected(std::string("has a \"..\" part"));
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) path += '/';
    path += parts[i];
  }
  return path;
}

// Creates the folder `path` below `root` unless it is there; an error when something else is.
std::expected<void, std::string> ensure_folder(int root, const std::string& path) {
  if (::mkdirat(root, path.c_str(), 0755) == 0) return {};
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && ::fstatat(root, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
    return {};
  if (error == EEXIST) return std::unexpected(in_quotes(path) + " is both a file and a folder in the archive");
  return std::unexpected(in_quotes(path) + ": " + os_error_text(error));
}

struct ArchiveOwner {
  const Libarchive* la;
  void operator()(struct archive* reader) const { la->read_free(reader); }
};

}  // namespace

std::expected<void, std::string> unpack_skill_archive(const std::filesystem::path& archive,
                                                      const std::filesystem::path& destination,
                                                      const SkillArchiveLimits& limits,
                                                      const std::function<bool()>& stop) {
  const auto& loaded = libarchive();
  if (!loaded) return std::unexpected("cannot load the archive library: " + loaded.error());
  const Libarchive& la = *loaded;
  UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!root) return std::unexpected(os_error_text(errno));

  std::unique_ptr<struct archive, ArchiveOwner> reader(la.read_new(), ArchiveOwner{&la});
  if (!reader) return std::unexpected(std::string("cannot make an archive reader"));
  la.support_filter_gzip(reader.get());
  la.support_format_tar(reader.get());
  const auto archive_error = [&] {
    const char* text = la.error_string(reader.get());
    return std::string("damaged archive: ") + (text != nullptr ? text : "unknown error");
  };
  if (la.open_filename(reader.get(), archive.c_str(), std::size_t{64} << 10) != ARCHIVE_OK)
    return std::unexpected(archive_error());

  const auto stopped = [&stop] { return stop && stop(); };
  std::uint64_t members = 0;
  std::uint64_t unpacked = 0;
  std::vector<char> buffer(std::size_t{64} << 10);
  for (;;) {
    if (stopped()) return std::unexpected(std::string("stopped"));
    struct archive_entry* entry = nullptr;
    const int header = la.next_header(reader.get(), &entry);
    if (header == ARCHIVE_EOF) break;
    // A warning is a header detail the reader could not represent (a name's character set, say).
    if (header != ARCHIVE_OK && header != ARCHIVE_WARN) return std::unexpected(archive_error());
    if (++members > limits.members) {
      return std::unexpected("more than " + std::to_string(limits.members) + " members");
    }

    const char* raw_name = la.entry_pathname(entry);
    if (raw_name == nullptr) return std::unexpected(std::string("member without a name"));
    const std::string_view name(raw_name);
    const auto type = la.entry_filetype(entry);
    const auto mode = la.entry_mode(entry);
    if (la.entry_hardlink(entry) != nullptr) return std::unexpected("member " + in_quotes(name) + " is a hard link");
    if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected("member " + in_quotes(name) + " is neither a file nor a folder");
    }
    if ((mode & (S_ISUID | S_ISGID)) != 0) return std::unexpected("member " + in_quotes(name) + " is setuid or setgid");
    auto parts = parts_below_top(name);
    if (!parts) return std::unexpected("member " + in_quotes(name) + " " + parts.error());
    if (parts->empty()) continue;

    for (std::size_t depth = 1; depth < parts->size(); ++depth) {
      if (auto made = ensure_folder(root.get(), joined(*parts, depth)); !made) return made;
    }
    const std::string path = joined(*parts, parts->size());
    if (type == AE_IFDIR) {
      if (auto made = ensure_folder(root.get(), path); !made) return made;
      continue;
    }

    const std::uint64_t remaining = limits.unpacked_bytes - unpacked;
    if (la.entry_size(entry) > 0 && static_cast<std::uint64_t>(la.entry_size(entry)) > remaining) {
      return std::unexpected("more than " + std::to_string(limits.unpacked_bytes) + " bytes once unpacked");
    }
    const mode_t file_mode = (mode & 0111) != 0 ? 0755 : 0644;
    UniqueFd file(::openat(root.get(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
    if (!file) {
      if (errno == EEXIST) return std::unexpected("member " + in_quotes(path) + " appears twice");
      return std::unexpected(in_quotes(path) + ": " + os_error_text(errno));
    }
    for (;;) {
      if (stopped()) return std::unexpected(std::string("stopped"));
      const la_ssize_t read = la.read_data(reader.get(), buffer.data(), buffer.size());
      if (read == 0) break;
      if (read < 0) return std::unexpected(archive_error());
      // Counted again as it arrives: the size in the header is only the archive's word.
      unpacked += static_cast<std::uint64_t>(read);
      if (unpacked > limits.unpacked_bytes) {
        return std::unexpected("more than " + std::to_string(limits.unpacked_bytes) + " bytes once unpacked");
      }
      if (auto written = write_all(file.get(), std::string_view(buffer.data(), static_cast<std::size_t>(read)));
          !written) {
        return std::unexpected(in_quotes(path) + ": " + written.error());
      }
    }
  }
  return {};
}

}  // namespace vornmcp
