#include "app/command.hpp"

namespace vornmcp {

std::vector<Command> editor_commands() { return {}; }

}  // namespace vornmcp
