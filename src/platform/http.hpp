#pragma once

#include <chrono>
#include <expected>
#include <memory>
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
  // The status line's code when an answer head arrived before the failure, else 0.
  long status = 0;
  // The client's description of what went wrong.
  std::string text;
};

// An HTTPS-only client: certificates and host names are always verified, redirects are followed
// (to HTTPS only), and each answer's body is read whole into memory.
class HttpClient {
 public:
  // Loads the HTTP library on first use. Fails with the loader's or the client's text when no
  // client can be made.
  static std::expected<HttpClient, std::string> create(HttpOptions options);

  // One GET. An answer of any status is a response; a transport failure (no connection, the
  // time limit, a body cut short) is a failure.
  std::expected<HttpResponse, HttpFailure> get(const std::string& url);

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
