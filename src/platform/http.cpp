#include "platform/http.hpp"

#include <curl/curl.h>

#include <string_view>
#include <utility>

#include "platform/files.hpp"
#include "platform/shared_library.hpp"

namespace vornmcp {
namespace {

// The functions of libcurl this client calls. The library is loaded on the first request, not linked.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
};

// libcurl's file name has carried ABI version 4 since 2006.
constexpr const char* curl_library_name = "libcurl.so.4";

std::expected<Curl, std::string> load_curl() {
  auto loaded = load_library<Curl>(curl_library_name, [](SharedLibrary& library, Curl& curl) {
    library.bind(curl.global_init, "curl_global_init")
        .bind(curl.easy_init, "curl_easy_init")
        .bind(curl.easy_cleanup, "curl_easy_cleanup")
        .bind(curl.easy_reset, "curl_easy_reset")
        .bind(curl.easy_setopt, "curl_easy_setopt")
        .bind(curl.easy_perform, "curl_easy_perform")
        .bind(curl.easy_getinfo, "curl_easy_getinfo")
        .bind(curl.easy_strerror, "curl_easy_strerror");
  });
  if (!loaded) return loaded;
  const Curl& curl = *loaded;
  // The global set-up must not race with another thread's first handle; it runs here, once,
  // before any handle exists.
  if (const CURLcode result = curl.global_init(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
    return std::unexpected(std::string(curl.easy_strerror(result)));
  }
  return curl;
}

const std::expected<Curl, std::string>& curl_library() {
  static const std::expected<Curl, std::string> loaded = load_curl();
  return loaded;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

}  // namespace

void HttpClient::Cleanup::operator()(void* handle) const { curl_library()->easy_cleanup(handle); }

std::expected<HttpClient, std::string> HttpClient::create(HttpOptions options) {
  const auto& library = curl_library();
  if (!library) return std::unexpected(library.error());
  std::unique_ptr<void, Cleanup> handle(library->easy_init());
  if (!handle) return std::unexpected(std::string(library->easy_strerror(CURLE_FAILED_INIT)));
  return HttpClient(std::move(handle), std::move(options));
}

namespace {

// One request's state, shared with the library's callbacks.
struct Transfer {
  const TransferOptions& options;
  // Takes the next piece of the body; the OS error text when it cannot.
  std::function<std::expected<void, std::string>(std::string_view piece)> sink;
  // Whether bodies of answers outside 2xx are read too.
  bool any_status = false;

  const Curl* lib = nullptr;
  CURL* curl = nullptr;
  std::uint64_t received = 0;
  // Why a callback stopped the transfer, when one did.
  std::optional<HttpFailure::Kind> stopped{};
  std::string stop_text{};
  // A non-2xx answer whose body was left unread on purpose.
  bool body_skipped = false;

  bool cancel_requested() {
    if (!options.cancelled || !options.cancelled()) return false;
    stopped = HttpFailure::Kind::cancelled;
    return true;
  }
};

std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* state) {
  auto& transfer = *static_cast<Transfer*>(state);
  const std::size_t bytes = size * count;
  // Any other count than `bytes` makes the library end the transfer with a write error.
  constexpr std::size_t stop = 0;
  if (bytes == 0) return 0;
  if (transfer.cancel_requested()) return stop;
  if (!transfer.any_status) {
    long status = 0;
    transfer.lib->easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      transfer.body_skipped = true;
      return stop;
    }
  }
  if (bytes > transfer.options.max_bytes - transfer.received) {
    transfer.stopped = HttpFailure::Kind::too_large;
    return stop;
  }
  if (auto taken = transfer.sink(std::string_view(data, bytes)); !taken) {
    transfer.stopped = HttpFailure::Kind::not_written;
    transfer.stop_text = std::move(taken.error());
    return stop;
  }
  transfer.received += bytes;
  if (transfer.options.on_progress) {
    curl_off_t length = -1;
    transfer.lib->easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    TransferProgress progress{.received = transfer.received};
    if (length >= 0) progress.total = static_cast<std::uint64_t>(length);
    transfer.options.on_progress(progress);
  }
  return bytes;
}

// Called about once a second even while nothing arrives, so a cancel is heard during a stall too.
int check_cancel(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(state)->cancel_requested() ? 1 : 0;
}

std::string too_large_text(std::uint64_t max_bytes) {
  return "the answer is larger than " + std::to_string(max_bytes) + " bytes";
}

std::expected<long, HttpFailure> perform(CURL* curl, const HttpOptions& client, const std::string& url,
                                         Transfer& transfer) {
  // A client exists, so the library is loaded.
  const Curl& lib = *curl_library();
  transfer.lib = &lib;
  transfer.curl = curl;
  lib.easy_reset(curl);
  char error_text[CURL_ERROR_SIZE] = {};
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancel);
  lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const std::uint64_t max_bytes = transfer.options.max_bytes;
  if (max_bytes < static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max())) {
    // Refuses an announced length beyond the limit before any of the body is read.
    lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  }
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(client.time_limit.count()));
  // Worker threads: no signals for name-lookup time-outs.
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!client.ca_file.empty()) {
    lib.easy_setopt(curl, CURLOPT_CAINFO, client.ca_file.c_str());
    // The built-in certificate folder would otherwise still be trusted beside the bundle.
    lib.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }

  const CURLcode result = lib.easy_perform(curl);
  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (result == CURLE_OK || transfer.body_skipped) return status;
  if (transfer.stopped) {
    std::string text = transfer.stopped == HttpFailure::Kind::cancelled   ? std::string("cancelled")
                       : transfer.stopped == HttpFailure::Kind::too_large ? too_large_text(max_bytes)
                                                                          : std::move(transfer.stop_text);
    return std::unexpected(HttpFailure{.kind = *transfer.stopped, .status = status, .text = std::move(text)});
  }
  if (result == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        HttpFailure{.kind = HttpFailure::Kind::too_large, .status = status, .text = too_large_text(max_bytes)});
  }
  std::string text = error_text[0] != '\0' ? error_text : lib.easy_strerror(result);
  return std::unexpected(HttpFailure{.kind = HttpFailure::Kind::transport, .status = status, .text = std::move(text)});
}

}  // namespace

std::expected<HttpResponse, HttpFailure> HttpClient::get(const std::string& url, const TransferOptions& options) {
  HttpResponse response;
  Transfer transfer{.options = options,
                    .sink = [&response](std::string_view piece) -> std::expected<void, std::string> {
                      response.body.append(piece);
                      return {};
                    },
                    .any_status = true};
  auto status = perform(handle_.get(), options_, url, transfer);
  if (!status) return std::unexpected(std::move(status.error()));
  response.status = *status;
  return response;
}

std::expected<long, HttpFailure> HttpClient::download(const std::string& url, int fd, const TransferOptions& options) {
  Transfer transfer{
      .options = options, .sink = [fd](std::string_view piece) { return write_all(fd, piece); }, .any_status = false};
  return perform(handle_.get(), options_, url, transfer);
}

std::string http_status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

}  // namespace vornmcp
