#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vornmcp {

// One file compiled into the executable at build time, gzip-compressed. `path` is its
// absolute path on the page's origin ("/index.html", "/assets/index-3f2a.js").
struct EmbeddedFile {
  std::string_view path;
  std::string_view mime_type;
  std::span<const unsigned char> gzip;
};

// A file ready to serve.
struct PageFile {
  std::string_view mime_type;
  std::string body;
};

// Path -> file, looked up with the request's path.
using PageFiles = std::map<std::string, PageFile, std::less<>>;

// The gzip member's original bytes, or a text saying why it cannot be read.
std::expected<std::string, std::string> gunzip(std::span<const unsigned char> compressed);

// Decompresses every embedded file once; fails naming the first damaged file.
std::expected<PageFiles, std::string> unpack_files(std::span<const EmbeddedFile> files);

}  // namespace vornmcp
