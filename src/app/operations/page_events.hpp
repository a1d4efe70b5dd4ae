#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell.hpp"

namespace vornmcp {

// Whether `name` may name an event or a page channel: letters, digits, '-', '/', ':', '_'.
bool is_valid_event_name(std::string_view name);

// Events between the page and the native side: a page listens on a channel of its own to an
// event name, and every emit of that event is delivered to each listening channel as
// {event, id, payload}, in the window of the page that listens.
class PageEvents {
 public:
  std::expected<std::uint32_t, std::string> listen(std::string_view event, std::string_view channel,
                                                   ShellWindow& window);
  std::expected<void, std::string> unlisten(std::string_view event, std::uint32_t id);
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload);

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    std::string channel;
    ShellWindow* window;
  };

  std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace vornmcp
