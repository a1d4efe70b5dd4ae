#include "app/call_table.hpp"

namespace vornmcp {
namespace {

void append(std::vector<CallEntry>& table, std::span<const CallEntry> part) {
  table.insert(table.end(), part.begin(), part.end());
}

}  // namespace

std::vector<CallEntry> command_table() {
  std::vector<CallEntry> table;
  for (auto part : {service_commands(), settings_commands(), install_commands(), editor_commands()})
    append(table, part);
  return table;
}

std::vector<CallEntry> panel_call_table() {
  std::vector<CallEntry> table = command_table();
  for (auto part :
       {app_operations(), dialog_operations(), event_operations(), path_operations(), os_operations(),
        window_operations(), process_operations(), shell_operations(), autostart_operations(), log_operations()}) {
    append(table, part);
  }
  return table;
}

}  // namespace vornmcp
