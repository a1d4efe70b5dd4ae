#include "platform/gtk/script_bridge.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/navigation.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#ifdef VORNMCP_TEST_HOOKS
#include "platform/gtk/test_hook.hpp"
#endif

namespace vornmcp {
namespace {

constexpr char handler_name[] = "vornmcp";

struct BridgeState {
  WebKitWebView* view;
  Bridge& bridge;
  std::vector<std::string_view> origins;
  ShellOperations* operations;
  std::string_view window_label;
};

// An open call: the page's promise stays pending until `reply` is used.
struct OpenCall {
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
  CommandResult result;

  OpenCall(WebKitScriptMessageReply* borrowed, JSCContext* js)
      : reply(webkit_script_message_reply_ref(borrowed)), context(GObjectPtr<JSCContext>::share(js)) {}
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;
  ~OpenCall() { webkit_script_message_reply_unref(reply); }
};

// Runs on the UI thread.
gboolean settle(gpointer data) {
  auto* call = static_cast<OpenCall*>(data);
  const json envelope = call->result ? json{{"ok", std::move(*call->result)}} : json{{"err", call->result.error()}};
  const std::string text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  GObjectPtr<JSCValue> value(jsc_value_new_from_json(call->context.get(), text.c_str()));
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
  if (page == nullptr || std::ranges::none_of(state.origins, [page](std::string_view origin) { return is_on_origin(page, origin); })) {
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
  json arguments = call.contains("args") && !call["args"].is_null() ? std::move(call["args"]) : json::object();

  // The responder runs on a worker; it hands the answer back to the UI thread.
  auto open = std::make_shared<std::unique_ptr<OpenCall>>(std::make_unique<OpenCall>(reply, jsc_value_get_context(message)));
  // Called on a worker or, for the window's operations, on this thread before dispatch returns.
  Responder respond = [open](CommandResult result) {
    OpenCall* call = open->release();
    call->result = std::move(result);
    // Always through the loop, never on this thread: WebKit is only touched from the UI thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, settle, call, [](gpointer data) { delete static_cast<OpenCall*>(data); });
  };
  // Only the app's page gets this far (checked above); as WebKitGTK names no frame, the app's page
  // is the one the view shows, and the navigation policy keeps every frame on the app's origins.
  auto accepted = state.operations != nullptr && is_shell_operation(name)
                      ? state.operations->dispatch(name, arguments, Caller{state.window_label, true}, std::move(respond))
                      : state.bridge.dispatch(name, arguments, std::move(respond));
  if (!accepted) webkit_script_message_reply_return_error_message(reply, accepted.error().c_str());
  return TRUE;
}

}  // namespace

void connect_script_bridge(WebKitUserContentManager* content, WebKitWebView* view, Bridge& bridge,
                           std::span<const std::string_view> origins, ShellOperations* operations,
                           std::string_view window_label) {
  auto* state = new BridgeState{view, bridge, {origins.begin(), origins.end()}, operations, window_label};
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
  g_signal_connect_data(content, "script-message-with-reply-received::vornmcp", G_CALLBACK(on_message), state,
                        [](gpointer data, GClosure*) { delete static_cast<BridgeState*>(data); }, GConnectFlags{});
}

}  // namespace vornmcp
