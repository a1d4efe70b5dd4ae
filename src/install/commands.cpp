#include "app/command.hpp"

namespace vornmcp {

std::vector<Command> install_commands() { return {}; }

}  // namespace vornmcp
