#include "platform/gtk/question.hpp"

#include <memory>
#include <utility>

namespace kelvor::platform::gtk {

GtkWidget* ask(GtkWindow* parent, const Question& question, std::function<void(bool)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.text.c_str());
  if (!question.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.no.c_str(), GTK_RESPONSE_REJECT, question.yes.c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), question.yes_by_default ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  using Answer = std::function<void(bool)>;
  // The answer is given once: on a response, or as "no" when the dialog
  // goes without one.
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto& pending = *static_cast<Answer*>(data);
        if (pending) std::exchange(pending, nullptr)(response == GTK_RESPONSE_ACCEPT);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new Answer(std::move(answer)),
      [](gpointer data, GClosure*) {
        std::unique_ptr<Answer> pending(static_cast<Answer*>(data));
        if (*pending) (*pending)(false);
      },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
  return dialog;
}

}  // namespace kelvor::platform::gtk
