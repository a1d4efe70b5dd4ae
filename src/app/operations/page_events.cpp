#include "app/operations/page_events.hpp"

#include <algorithm>
#include <cctype>

namespace vornmcp {
namespace {

std::expected<void, std::string> check_name(std::string_view what, std::string_view name) {
  if (is_valid_event_name(name)) return {};
  return std::unexpected(std::string(what) + " name \"" + std::string(name) +
                         "\" is invalid: use letters, digits, '-', '/', ':' and '_'");
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::expected<std::uint32_t, std::string> PageEvents::listen(std::string_view event, std::string_view channel,
                                                             ShellWindow& window) {
  if (auto valid = check_name("event", event); !valid) return std::unexpected(valid.error());
  if (auto valid = check_name("channel", channel); !valid) return std::unexpected(valid.error());
  std::lock_guard guard(mutex_);
  std::uint32_t id = next_id_++;
  listeners_.push_back({id, std::string(event), std::string(channel), &window});
  return id;
}

std::expected<void, std::string> PageEvents::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard guard(mutex_);
  auto found = std::ranges::find_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
  if (found == listeners_.end()) {
    return std::unexpected("no listener " + std::to_string(id) + " for event " + std::string(event));
  }
  listeners_.erase(found);
  return {};
}

std::expected<void, std::string> PageEvents::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  if (auto valid = check_name("event", event); !valid) return std::unexpected(valid.error());
  std::vector<Listener> targets;
  {
    std::lock_guard guard(mutex_);
    std::ranges::copy_if(listeners_, std::back_inserter(targets), [&](const Listener& l) { return l.event == event; });
  }
  // Delivered outside the lock: a listener's page code may answer with another emit.
  for (const Listener& listener : targets) {
    listener.window->deliver(listener.channel, {{"event", listener.event}, {"id", listener.id}, {"payload", payload}});
  }
  return {};
}

}  // namespace vornmcp
