// Runs the format rows over documents given as JSON on standard input, for the check of their
// results with the clients' own readers (run.py): for each {"client", "text"}, the state, what
// configure and remove would write (or why they refuse), and what removal makes of the configured
// result.

#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/catalogue.hpp"
#include "editor/formats/client_format.hpp"

namespace {

using nlohmann::json;
using vornmcp::ClientEntry;

const char* state_name(vornmcp::EntryState state) {
  switch (state) {
    case vornmcp::EntryState::absent:
      return "absent";
    case vornmcp::EntryState::current:
      return "current";
    case vornmcp::EntryState::different:
      return "different";
  }
  return "";
}

// What `remove` writes: the text, null when there is nothing to remove, or {"error": ...}.
json removal(const ClientEntry& client, const std::string& text) {
  auto removed = client.format->without_entry(text, client);
  if (!removed) return json{{"error", removed.error()}};
  return *removed ? json(**removed) : json(nullptr);
}

json run(const ClientEntry& client, const std::string& text) {
  json result = json::object();
  auto state = client.format->entry_state(text, client);
  result["state"] = state ? json(state_name(*state)) : json{{"error", state.error()}};
  auto configured = client.format->with_entry(text, client);
  if (configured) {
    result["configured"] = *configured;
    result["configured_removed"] = removal(client, *configured);
  } else {
    result["configured"] = json{{"error", configured.error()}};
  }
  result["removed"] = removal(client, text);
  return result;
}

}  // namespace

int main() {
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  json cases = json::parse(input, nullptr, false);
  if (!cases.is_array()) {
    std::cerr << "expected a JSON array of {\"client\", \"text\"}\n";
    return 2;
  }
  json answers = json::array();
  for (const json& test : cases) {
    const ClientEntry* client = vornmcp::find_client(test.at("client").get<std::string>());
    if (client == nullptr) {
      std::cerr << "unknown client " << test.at("client") << "\n";
      return 2;
    }
    json answer = run(*client, test.at("text").get<std::string>());
    answer["container"] = client->container;
    answer["entry"] = json(client->server_entry());
    answers.push_back(std::move(answer));
  }
  std::cout << answers.dump() << "\n";
  return 0;
}
