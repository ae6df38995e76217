// Native dialogs of the desktop host. Main thread only. The Dialogs seam's calls are modal and
// return when the user has answered (a nested main loop runs meanwhile); show_message_async is
// the page's message box, which answers through a callback and blocks nothing.
#pragma once

#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "host/gtk/module_calls.h"
#include "platform/host.h"

namespace vedided::host::gtk {

class GtkDialogs final : public Dialogs {
 public:
  // `parent` gives the window message boxes belong to (null: none); it is asked at each call.
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  void message(std::string_view title, std::string_view text, MessageKind kind) override;
  bool confirm(std::string_view title, std::string_view text, MessageKind kind) override;
  // A folder chooser without owner window, start folder or filters; nothing when cancelled, when
  // it cannot be shown, or for a folder without a local path.
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override;

  // `done` is called exactly once: with the answer, or false when the box goes away unanswered.
  void show_message_async(const MessageRequest& request, std::function<void(bool)> done);

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace vedided::host::gtk
