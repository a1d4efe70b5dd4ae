#pragma once

namespace vornmcp {

// Keeps GTK and WebKit from loading a GL driver into the panel's own process. Nothing there draws
// with GL (the page is drawn without compositing), yet GTK probes GLX when it opens the display and
// WebKit opens an EGL display to learn the render node it passes to its web process; without a GPU
// each loads Mesa's software renderer and LLVM. Call first in main: it sets environment variables
// (for this process only, not for the programs it starts), before gtk_init and before any other
// thread starts.
void keep_gl_drivers_unloaded();

}  // namespace vornmcp
