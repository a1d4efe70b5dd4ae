// The MCP conversation of the connection test, as a client speaks it: requests the server makes
// of us get "method not found" (or an answer to ping), and anything that is not a JSON-RPC line
// on standard output ends the test with the line quoted.

#include "editor/mcp_client_session.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/child_process.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Pages of tools/list followed before the count stands as it is.
constexpr int max_tool_pages = 50;
// Requests of the server answered (with "method not found"); past these it is ignored.
constexpr int max_replies = 64;
// How much of a line that is no message the error quotes.
constexpr std::size_t quoted_bytes = 200;

std::string quoted(std::string_view line) {
  std::string_view shown = line.substr(0, quoted_bytes);
  while (shown.size() < line.size() && !shown.empty() &&
         (static_cast<unsigned char>(line[shown.size()]) & 0xC0) == 0x80) {
    shown.remove_suffix(1);
  }
  return "\"" + utf8::replace_invalid(shown) + (shown.size() < line.size() ? "…\"" : "\"");
}

// Whether arrays and objects in the JSON text `line` nest deeper than `limit`, found in one pass
// before anything is built: a line of a few megabytes of "[" would otherwise become millions of
// values and take seconds past the test's limit.
bool nests_deeper_than(std::string_view line, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string text_member(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

void McpClientSession::begin() {
  send({{"jsonrpc", "2.0"},
        {"id", awaited_id_},
        {"method", "initialize"},
        {"params",
         {{"protocolVersion", connection_test_protocol_version},
          {"capabilities", json::object()},
          {"clientInfo", {{"name", "vornmcp-panel"}, {"version", client_version_}}}}}});
}

void McpClientSession::read(std::string_view chunk) {
  std::size_t search_from = pending_.size();
  pending_.append(chunk);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', search_from)) != std::string::npos; search_from = start) {
    handle(std::string_view(pending_).substr(start, end - start));
    start = end + 1;
    if (finished()) return;
  }
  pending_.erase(0, start);
  if (pending_.size() > connection_test_max_message_bytes) {
    fail("The server wrote more than " + std::to_string(connection_test_max_message_bytes) +
         " bytes to its standard output without ending the line; that is no MCP message");
  }
}

void McpClientSession::handle(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  if (nests_deeper_than(line, connection_test_max_message_depth)) {
    return fail("The server wrote a message nested deeper than " + std::to_string(connection_test_max_message_depth) +
                " levels; that is no MCP message");
  }
  const json message = json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return not_a_message(line);
  const auto request = message.find("method");
  const auto id = message.find("id");
  if (request != message.end()) {
    // A request of the server's own (roots, sampling, ping): the panel offers none of them.
    if (id != message.end() && replies_++ < max_replies) {
      if (*request == "ping") {
        send({{"jsonrpc", "2.0"}, {"id", *id}, {"result", json::object()}});
      } else {
        send({{"jsonrpc", "2.0"}, {"id", *id}, {"error", {{"code", -32601}, {"message", "method not found"}}}});
      }
    }
    return;
  }
  const auto result = message.find("result");
  const auto error = message.find("error");
  if (id == message.end() || (result == message.end() && error == message.end())) return not_a_message(line);
  if (*id != json(awaited_id_)) return;

  if (error != message.end()) {
    std::string text = "The server answered " + std::string(method()) + " with an error";
    if (error->is_object()) {
      if (auto found = error->find("message"); found != error->end() && found->is_string()) {
        text += ": " + found->get<std::string>();
      }
      if (auto code = error->find("code"); code != error->end() && code->is_number_integer()) {
        text += " (code " + std::to_string(code->get<std::int64_t>()) + ")";
      }
    }
    return fail(std::move(text));
  }
  if (!result->is_object()) return fail("The server answered " + std::string(method()) + " without a result object");

  if (step_ == Step::initialize) {
    const auto version = result->find("protocolVersion");
    if (version == result->end() || !version->is_string()) {
      return fail("The server answered initialize without a protocol version");
    }
    success_.protocol_version = version->get<std::string>();
    if (auto info = result->find("serverInfo"); info != result->end() && info->is_object()) {
      success_.server_name = text_member(*info, "name");
      success_.server_version = text_member(*info, "version");
    }
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    step_ = Step::tools;
    ask_for_tools(nullptr);
    return;
  }
  const auto tools = result->find("tools");
  if (tools == result->end() || !tools->is_array()) {
    return fail("The server answered tools/list without a list of tools");
  }
  success_.tools += tools->size();
  if (auto cursor = result->find("nextCursor");
      cursor != result->end() && cursor->is_string() && ++pages_ < max_tool_pages) {
    return ask_for_tools(&*cursor);
  }
  success_.millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  finish(success_);
}

void McpClientSession::ask_for_tools(const json* cursor) {
  ++awaited_id_;
  json request{{"jsonrpc", "2.0"}, {"id", awaited_id_}, {"method", "tools/list"}};
  if (cursor != nullptr) request["params"] = {{"cursor", *cursor}};
  send(request);
}

void McpClientSession::not_a_message(std::string_view line) {
  fail("The server printed something other than a JSON-RPC message on its standard output: " + quoted(line));
}

void McpClientSession::send(const json& message) {
  if (input_closed_ || finished()) return;
  auto written = write_to_child(input_, message.dump() + "\n");
  if (written) return;
  // A server that has gone away is reported when its output ends, with how it ended.
  if (written.error().kind == ErrorKind::closed) {
    input_closed_ = true;
    return;
  }
  fail("The server stopped reading its standard input (" + written.error().text + ")");
}

void McpClientSession::fail(std::string error) { finish(ConnectionFailure{stage(), std::move(error), {}, {}}); }

void McpClientSession::finish(ConnectionReport report) {
  outcome_ = std::move(report);
  // Wakes the pump, which is waiting on the server's output.
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(stop_, &byte, 1);
}

}  // namespace vornmcp
