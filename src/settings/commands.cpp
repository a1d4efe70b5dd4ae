#include "app/command.hpp"

namespace vornmcp {

std::vector<Command> settings_commands() { return {}; }

}  // namespace vornmcp
