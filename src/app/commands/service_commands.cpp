// The service's commands as the page calls them.

#include "app/app_context.hpp"
#include "app/call_table.hpp"
#include "app/commands/answers.hpp"
#include "service/log_tail.hpp"
#include "service/status.hpp"

namespace vornmcp {
namespace {

CallResult get_status(AppContext& context) { return status_json(get_status(context.service, context.home)); }

CallResult get_log_content(AppContext& context) { return json(read_log_tail(service_log_path(context.home))); }

constexpr CallEntry commands[] = {
    {"get_status", Access::anyone, Runs::on_worker, context_command<get_status>},
    {"get_log_content", Access::anyone, Runs::on_worker, context_command<get_log_content>},
};

}  // namespace

std::span<const CallEntry> service_commands() { return commands; }

}  // namespace vornmcp
