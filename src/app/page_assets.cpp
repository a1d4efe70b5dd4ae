#include "app/page_assets.hpp"

#include <zlib.h>

#include <memory>

namespace vornmcp {

std::expected<std::string, std::string> gunzip(std::span<const unsigned char> compressed) {
  z_stream stream{};
  // 15 + 16: a gzip wrapper only, so a raw zlib stream is refused rather than guessed at.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::unexpected(std::string("cannot start the decompressor"));
  std::unique_ptr<z_stream, decltype(&inflateEnd)> owner(&stream, &inflateEnd);

  stream.next_in = const_cast<unsigned char*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    stream.next_out = reinterpret_cast<unsigned char*>(buffer);
    stream.avail_out = sizeof buffer;
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_STREAM_END) break;
    // No progress with room left to write: the input ended before the stream did.
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
      return std::unexpected(std::string("data cut short"));
    }
    if (status != Z_OK) return std::unexpected(std::string(stream.msg != nullptr ? stream.msg : "damaged data"));
  }
  if (stream.avail_in != 0) return std::unexpected(std::string("trailing bytes after the data"));
  return out;
}

std::expected<PageFiles, std::string> unpack_files(std::span<const EmbeddedFile> files) {
  PageFiles unpacked;
  for (const EmbeddedFile& file : files) {
    auto body = gunzip(file.gzip);
    if (!body) return std::unexpected("embedded file " + std::string(file.path) + " is damaged: " + body.error());
    unpacked.insert_or_assign(std::string(file.path), PageFile{file.mime_type, std::move(*body)});
  }
  return unpacked;
}

}  // namespace vornmcp
