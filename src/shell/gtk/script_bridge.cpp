#include "shell/gtk/script_bridge.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/navigation.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#ifdef VORNMCP_TEST_HOOKS
#include "shell/gtk/test_hook.hpp"
#endif

namespace vornmcp {
namespace {

constexpr char handler_name[] = "vornmcp";

struct BridgeState {
  WebKitWebView* view;
  Bridge& bridge;
  std::vector<std::string_view> origins;
  Caller caller;
};

// An open call: the page's promise stays pending until the envelope is handed back.
struct OpenCall {
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
  std::string envelope;

  OpenCall(WebKitScriptMessageReply* borrowed, JSCContext* js)
      : reply(webkit_script_message_reply_ref(borrowed)), context(GObjectPtr<JSCContext>::share(js)) {}
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;
  ~OpenCall() { webkit_script_message_reply_unref(reply); }
};

// Runs on the UI thread. The envelope goes to the page as JSON text, which invoke() parses: a string
// crosses to the page's process much faster than an object (a sixth of a call's round trip).
gboolean settle(gpointer data) {
  auto* call = static_cast<OpenCall*>(data);
  GObjectPtr<JSCValue> value(jsc_value_new_string(call->context.get(), call->envelope.c_str()));
  if (value) {
    webkit_script_message_reply_return_value(call->reply, value.get());
  } else {
    webkit_script_message_reply_return_error_message(call->reply, "the answer could not be handed to the page");
  }
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& state = *static_cast<BridgeState*>(data);
  const char* page = webkit_web_view_get_uri(state.view);
  if (page == nullptr ||
      std::ranges::none_of(state.origins, [page](std::string_view origin) { return is_on_origin(page, origin); })) {
    webkit_script_message_reply_return_error_message(reply, "calls are taken only from the panel's own page");
    return TRUE;
  }

  g_autofree char* text = jsc_value_to_json(message, 0);
  json call = text != nullptr ? json::parse(text, nullptr, false) : json();
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "a call is an object {cmd, args} with a command name");
    return TRUE;
  }
  const std::string name = call["cmd"].get<std::string>();
#ifdef VORNMCP_TEST_HOOKS
  note_call(name);
#endif
  const json arguments = call.contains("args") && !call["args"].is_null() ? std::move(call["args"]) : json::object();

  auto open = std::make_unique<OpenCall>(reply, jsc_value_get_context(message));
  // Only the app's page gets this far (checked above); as WebKitGTK names no frame, the app's page
  // is the one the view shows, and the navigation policy keeps every frame on the app's origins.
  state.bridge.call(name, arguments, state.caller, [open = std::move(open)](const Answer& answer) mutable {
    open->envelope = answer.envelope();
    // Always through the loop, never on the calling thread: WebKit is only touched from the UI
    // thread, and an answer given during the message handler would come back before it returns.
    g_idle_add_full(G_PRIORITY_DEFAULT, settle, open.release(),
                    [](gpointer data) { delete static_cast<OpenCall*>(data); });
  });
  return TRUE;
}

}  // namespace

void connect_script_bridge(WebKitUserContentManager* content, WebKitWebView* view, Bridge& bridge,
                           std::span<const std::string_view> origins, Shell& shell, ShellWindow& window,
                           std::string_view window_label) {
  auto* state =
      new BridgeState{view,
                      bridge,
                      {origins.begin(), origins.end()},
                      Caller{.shell = &shell, .window = &window, .window_label = window_label, .app_page = true}};
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
  g_signal_connect_data(
      content, "script-message-with-reply-received::vornmcp", G_CALLBACK(on_message), state,
      [](gpointer data, GClosure*) { delete static_cast<BridgeState*>(data); }, GConnectFlags{});
}

}  // namespace vornmcp
