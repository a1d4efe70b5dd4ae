// The skill archive's unpacking on arbitrary tar data (gzip-compressed here, as the download is):
// whatever it answers, nothing appears beside the destination, and the destination holds only
// plain files and folders without setuid or setgid bits.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "install/skill_archive.hpp"

namespace fs = std::filesystem;

namespace {

bool write_gzip(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  gzFile out = gzopen(file.c_str(), "wb1");
  if (out == nullptr) return false;
  const bool written = size == 0 || gzwrite(out, data, static_cast<unsigned>(size)) == static_cast<int>(size);
  return gzclose(out) == Z_OK && written;
}

bool only_plain_members(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status();
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) return false;
    if ((status.permissions() & (fs::perms::set_uid | fs::perms::set_gid)) != fs::perms::none) return false;
  }
  return !error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "skill-archive-fuzz-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  const fs::path archive = root / "skill.tar.gz";
  const fs::path destination = root / "skill";
  fs::remove_all(destination);
  fs::create_directory(destination);
  if (!write_gzip(archive, data, size)) __builtin_trap();

  (void)vornmcp::unpack_skill_archive(archive, destination, {.unpacked_bytes = 1 << 20, .members = 64});

  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.path() != archive && entry.path() != destination) __builtin_trap();
  }
  if (!only_plain_members(destination)) __builtin_trap();
  fs::remove_all(destination);
  return 0;
}
