#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace vornmcp {

struct HttpOptions {
  // For the whole request, from connecting until the last byte of the body.
  std::chrono::milliseconds time_limit{30000};
  // A PEM bundle trusted instead of the system's certificate store; empty for the system store.
  std::string ca_file;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpFailure {
  enum class Kind {
    // No connection, the time limit, a body cut short, ...: `text` is the client's description.
    transport,
    // The body is longer than the transfer's `max_bytes`, announced or as it arrived.
    too_large,
    // The transfer's `cancelled` answered true.
    cancelled,
    // The body could not be written to its file: `text` is the OS error text.
    not_written,
  };
  Kind kind = Kind::transport;
  // The status line's code when an answer head arrived before the failure, else 0.
  long status = 0;
  std::string text;
};

// How far a body has come: bytes received so far, and the whole body's size when the answer
// announced it.
struct TransferProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total{};
};

struct TransferOptions {
  // The longest body accepted. A longer one fails the transfer as soon as it is announced or,
  // without an announcement, as soon as more has arrived, so nothing past it is ever held.
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
  // Told after each piece of the body, on the thread that runs the transfer.
  std::function<void(const TransferProgress&)> on_progress{};
  // Asked while the transfer runs (also while it waits for the server); true stops it.
  std::function<bool()> cancelled{};
};

// An HTTPS-only client: certificates and host names are always verified and redirects are
// followed (to HTTPS only).
class HttpClient {
 public:
  // Loads the HTTP library on first use. Fails with the loader's or the client's text when no
  // client can be made.
  static std::expected<HttpClient, std::string> create(HttpOptions options);

  // One GET with the body read into memory (at most `options.max_bytes` of it). An answer of
  // any status is a response; a transport failure (no connection, the time limit, a body cut
  // short) is a failure.
  std::expected<HttpResponse, HttpFailure> get(const std::string& url, const TransferOptions& options = {});

  // One GET that writes a 2xx answer's body to `fd` as it arrives and answers the status. The
  // body of an answer of another status is neither read nor written: its status is the answer.
  std::expected<long, HttpFailure> download(const std::string& url, int fd, const TransferOptions& options);

 private:
  struct Cleanup {
    void operator()(void* handle) const;
  };
  HttpClient(std::unique_ptr<void, Cleanup> handle, HttpOptions options)
      : handle_(std::move(handle)), options_(std::move(options)) {}

  // The library's easy handle.
  std::unique_ptr<void, Cleanup> handle_;
  HttpOptions options_;
};

// "404 Not Found": the code, a space and its standard reason phrase, "<unknown status code>"
// for a code that has none.
std::string http_status_text(long status);

}  // namespace vornmcp
