#include "shell/gtk/gl_drivers.hpp"

#include "platform/environment.hpp"

namespace vornmcp {

void keep_gl_drivers_unloaded() {
  // GDK's GLX probe at display open.
  set_for_this_process_only("GDK_GL", "disable");
  // The DMA-BUF renderer is the only user of the UI process's EGL display once compositing is off.
  set_for_this_process_only("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // Named, the render node needs no EGL display to be found. With DMA-BUF off the web process uses
  // it only for WebGL, which the page does not use; a machine without the node just has no WebGL.
  set_for_this_process_only("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128");
}

}  // namespace vornmcp
