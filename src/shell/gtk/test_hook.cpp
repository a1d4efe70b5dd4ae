#include "shell/gtk/test_hook.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace vornmcp {
namespace {

void print_line(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  print_line("page: ", text != nullptr ? text : "undefined");
}

}  // namespace

void install_test_hook(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, "vornmcpTest");
  g_signal_connect(content, "script-message-received::vornmcpTest", G_CALLBACK(on_test_message), nullptr);

  const char* script_path = std::getenv("VORNMCP_TEST_SCRIPT");
  if (script_path == nullptr || *script_path == '\0') return;
  std::ifstream in(script_path);
  if (!in) {
    std::cerr << "[desktop] test hook: cannot read " << script_path << std::endl;
    return;
  }
  std::ostringstream source;
  source << in.rdbuf();
  WebKitUserScript* script = webkit_user_script_new(source.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void note_call(std::string_view name) {
  static const bool enabled = [] {
    const char* value = std::getenv("VORNMCP_TEST_CALL_STAMPS");
    return value != nullptr && std::string_view(value) == "1";
  }();
  if (!enabled) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  print_line("call: ", std::string(name) + " " + std::to_string(now.tv_sec * 1'000'000'000LL + now.tv_nsec));
}

bool record_opened_uri(std::string_view uri) {
  const char* path = std::getenv("VORNMCP_TEST_OPENED_URIS");
  if (path == nullptr || *path == '\0') return false;
  std::ofstream(path, std::ios::app) << uri << '\n';
  return true;
}

void drive_folder_chooser(GtkDialog* dialog) {
  const char* folder = std::getenv("VORNMCP_TEST_CHOOSE_FOLDER");
  if (folder == nullptr || *folder == '\0') return;
  print_line("chooser: ", gtk_window_get_title(GTK_WINDOW(dialog)));
  const bool cancel = std::string_view(folder) == "cancel";
  if (!cancel) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
  // Answered a moment later, once the chooser has shown and read the folder, as a user's click is.
  g_object_ref(dialog);
  g_timeout_add(
      cancel ? 300 : 800,
      cancel ? +[](gpointer data) -> gboolean {
        auto* shown = GTK_DIALOG(data);
        if (gtk_widget_get_visible(GTK_WIDGET(shown))) gtk_dialog_response(shown, GTK_RESPONSE_CANCEL);
        g_object_unref(shown);
        return G_SOURCE_REMOVE;
      }
             : +[](gpointer data) -> gboolean {
                 auto* shown = GTK_DIALOG(data);
                 if (gtk_widget_get_visible(GTK_WIDGET(shown))) gtk_dialog_response(shown, GTK_RESPONSE_ACCEPT);
                 g_object_unref(shown);
                 return G_SOURCE_REMOVE;
               },
      dialog);
}

}  // namespace vornmcp
