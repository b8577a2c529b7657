// A yes-or-no question as a GTK dialog modal to its window.

#include "platform/gtk/question.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelvor::platform::gtk {

GtkWidget* ask(GtkWindow* parent, const Question& question, std::function<void(bool)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.text.c_str());
  if (!question.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  // Read out by its own title and words, not the toolkit's word for a question.
  if (AtkObject* accessible = gtk_widget_get_accessible(dialog)) {
    atk_object_set_name(accessible, question.title.c_str());
    const std::string words = question.detail.empty() ? question.text : question.text + "\n" + question.detail;
    atk_object_set_description(accessible, words.c_str());
  }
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

namespace {
struct PendingPage {
  std::function<void(std::optional<std::string>)> answer;
  bool alert;  // has only "ok": however it goes, that is the answer
  GtkWidget* field;
  void give(std::optional<std::string> value) {
    if (answer) std::exchange(answer, nullptr)(alert ? std::optional<std::string>("") : std::move(value));
  }
};
}  // namespace

void page_message(GtkWindow* parent, const PageDialog& page, std::function<void(std::optional<std::string>)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "%s", page.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), page.title.c_str());
  if (!page.cancel.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), page.cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), page.ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* field = nullptr;
  if (page.field) {
    field = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(field), page.value.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), field, FALSE, FALSE, 0);
    gtk_widget_show(field);
    gtk_widget_grab_focus(field);  // typing replaces the proposed text, which starts selected
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // As for a question, the answer is given once: on a response, or as the
  // cancel when the dialog goes without one.
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto& pending = *static_cast<PendingPage*>(data);
        std::optional<std::string> value;
        if (response == GTK_RESPONSE_OK) value = pending.field ? gtk_entry_get_text(GTK_ENTRY(pending.field)) : "";
        pending.give(std::move(value));
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new PendingPage{std::move(answer), page.cancel.empty(), field},
      [](gpointer data, GClosure*) {
        std::unique_ptr<PendingPage> pending(static_cast<PendingPage*>(data));
        pending->give(std::nullopt);
      },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace kelvor::platform::gtk
