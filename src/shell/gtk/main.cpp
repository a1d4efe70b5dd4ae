#include "app/run.hpp"
#include "shell/gtk/gl_drivers.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace vornmcp {
std::span<const EmbeddedFile> embedded_page_files();
std::span<const EmbeddedFile> embedded_icon_files();
}  // namespace vornmcp

int main() {
  vornmcp::keep_gl_drivers_unloaded();
  vornmcp::run(vornmcp::make_gtk_shell,
               {.page = vornmcp::embedded_page_files(), .icons = vornmcp::embedded_icon_files()});
}
