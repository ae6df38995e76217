/*
 * Shows message boxes and a folder chooser with GTK. The blocking calls run a nested loop and
 * destroy the box before returning. The asynchronous box shares one heap record between its
 * response and destroy handlers, and that record ensures a single answer and is freed when the box
 * is destroyed.
 */
#include "host/gtk/dialogs.h"

#include <string>

namespace vedided::host::gtk {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::kError:
      return GTK_MESSAGE_ERROR;
    case MessageKind::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

GtkButtonsType buttons_type(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kYesNo:
      return GTK_BUTTONS_YES_NO;
    case MessageButtons::kOkCancel:
      return GTK_BUTTONS_OK_CANCEL;
    case MessageButtons::kOk:
      break;
  }
  return GTK_BUTTONS_OK;
}

GtkWidget* new_message_box(GtkWindow* parent, const MessageRequest& request) {
  // The text is passed through "%s" so that a percent sign in it stays literal.
  // DESTROY_WITH_PARENT means that the box can vanish without a response.
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(request.kind), buttons_type(request.buttons), "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), request.title.c_str());
  return box;
}

// With a lone OK button any response counts as yes, even closing the box. With two buttons only
// Yes or OK does; No, Cancel and closing give false.
bool is_yes(MessageButtons buttons, gint response) {
  return buttons == MessageButtons::kOk || response == GTK_RESPONSE_YES ||
         response == GTK_RESPONSE_OK;
}

bool run_message_box(GtkWindow* parent, const MessageRequest& request) {
  GtkWidget* box = new_message_box(parent, request);
  gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return is_yes(request.buttons, response);
}

// Owned by the box from the moment both handlers are connected.
struct Pending {
  MessageButtons buttons;
  std::function<void(bool)> done;
  bool answered = false;
};

void on_response(GtkDialog* box, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  if (!p->answered) {
    // Set before the callback, so that if the callback destroys the box, the destroy handler does
    // not answer again.
    p->answered = true;
    p->done(is_yes(p->buttons, response));
  }
  // This runs on_box_destroyed, which deletes the record, so p must not be used afterwards.
  gtk_widget_destroy(GTK_WIDGET(box));
}

void on_box_destroyed(GtkWidget*, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  // Still unanswered here means the box went away without a response, for example with its parent.
  // The answer is false even for a lone OK button.
  if (!p->answered) {
    p->answered = true;
    p->done(false);
  }
  delete p;
}

}  // namespace

void GtkDialogs::message(std::string_view title, std::string_view text, MessageKind kind) {
  run_message_box(parent_(), {std::string(text), std::string(title), kind, MessageButtons::kOk});
}

bool GtkDialogs::confirm(std::string_view title, std::string_view text, MessageKind kind) {
  return run_message_box(parent_(),
                         {std::string(text), std::string(title), kind, MessageButtons::kOkCancel});
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder(std::string_view title) {
  // A string view need not end in a null, which the C call requires.
  std::string title_text(title);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title_text.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  std::optional<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      // The path copies the name, which GTK allocated and which is freed right after.
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

void GtkDialogs::show_message_async(const MessageRequest& request, std::function<void(bool)> done) {
  GtkWidget* box = new_message_box(parent_(), request);
  // Only the buttons are kept from the request, so the caller may drop it once this returns.
  auto* pending = new Pending{request.buttons, std::move(done)};
  g_signal_connect(box, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(box, "destroy", G_CALLBACK(on_box_destroyed), pending);
  gtk_widget_show(box);
}

}  // namespace vedided::host::gtk
