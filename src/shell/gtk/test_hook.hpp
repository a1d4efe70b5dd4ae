#pragma once

// The page test hook, compiled only into test builds (CMake option VORNMCP_TEST_HOOKS). It lets
// a test drive the real page from outside and read what happened, through environment variables
// read once at start:
//
//   VORNMCP_TEST_SCRIPT=<file.js>    the file's script runs in the page's top frame at the end of
//                                    every load, in the page's own world (it sees the page's DOM
//                                    and window.webkit.messageHandlers.vornmcp).
//   window.webkit.messageHandlers.vornmcpTest.postMessage(x)
//                                    prints "page: x" as one line on standard output (a string as
//                                    it is with line breaks written as \n, anything else as JSON).
//   VORNMCP_TEST_CALL_STAMPS=1       every call that reaches the native side prints
//                                    "call: <command> <CLOCK_MONOTONIC nanoseconds>".
//   VORNMCP_TEST_OPENED_URIS=<file>  links for the system browser are appended to the file, one a
//                                    line, instead of being opened.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace vornmcp {

void install_test_hook(WebKitUserContentManager* content);
void note_call(std::string_view name);
// True when the URI was recorded and is not to be opened.
bool record_opened_uri(std::string_view uri);
// Drives a folder chooser just shown, when the test asked for it.
void drive_folder_chooser(GtkDialog* dialog);

}  // namespace vornmcp
