#include "shell/gtk/folder_chooser.hpp"

#include <cstdlib>
#include <memory>
#ifdef VORNMCP_TEST_HOOKS
#include "shell/gtk/test_hook.hpp"
#endif

namespace vornmcp {
namespace {

struct OpenChooser {
  GtkWidget* dialog = nullptr;
  std::function<void(std::optional<std::filesystem::path>)> done;

  void answer(std::optional<std::filesystem::path> folder) {
    if (dialog == nullptr) return;
    GtkWidget* closing = dialog;
    dialog = nullptr;
    gtk_widget_destroy(closing);
    auto call = std::move(done);
    call(std::move(folder));
  }
};

}  // namespace

std::function<void()> show_folder_chooser(GtkWindow* parent, const std::string& title,
                                          std::function<void(std::optional<std::filesystem::path>)> done) {
  auto open = std::make_shared<OpenChooser>();
  open->done = std::move(done);
  open->dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
                                             GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(open->dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(open->dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(open->dialog), GTK_RESPONSE_ACCEPT);
  // The signal holds its own reference to the state: it outlives this call.
  auto* held = new std::shared_ptr<OpenChooser>(open);
  g_signal_connect_data(
      open->dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto& state = *static_cast<std::shared_ptr<OpenChooser>*>(data);
        std::optional<std::filesystem::path> folder;
        if (response == GTK_RESPONSE_ACCEPT) {
          g_autofree char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
          if (name != nullptr) folder = std::filesystem::path(name);
        }
        // Kept alive across answer(), which destroys the dialog and with it this closure's data.
        auto keep = state;
        keep->answer(std::move(folder));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<OpenChooser>*>(data); },
      GConnectFlags{});
  gtk_widget_show_all(open->dialog);
#ifdef VORNMCP_TEST_HOOKS
  drive_folder_chooser(GTK_DIALOG(open->dialog));
#endif
  return [weak = std::weak_ptr<OpenChooser>(open)] {
    if (auto state = weak.lock()) state->answer(std::nullopt);
  };
}

}  // namespace vornmcp
