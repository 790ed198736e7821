#include "gtk_dialogs.hpp"

#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>
#include <vector>

#include "g_ref_ptr.hpp"
#include "mistlane/shell/dialog_gate.hpp"

namespace mistlane::shell::gtk {

namespace {

constexpr const char* state_key = "mistlane-engine-dialogs";

// Shared by the view and the dialog it has open: either may go first (the
// window's destruction takes the dialog with it).
struct dialog_state {
    // Not held: the view lives inside it. A weak pointer, so that a request
    // arriving after the window has gone finds no owner and is dropped.
    GtkWindow* owner = nullptr;
    dialog_gate gate;
    GtkWidget* dialog = nullptr;  // the open one, not held (it holds itself)
    gobject_ptr<WebKitPrintOperation> print;
    gobject_ptr<WebKitFileChooserRequest> files;

    explicit dialog_state(GtkWindow* window) : owner(window) {
        g_object_add_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&owner));
    }
    ~dialog_state() {
        if (owner != nullptr) g_object_remove_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&owner));
    }
    dialog_state(const dialog_state&) = delete;
    dialog_state& operator=(const dialog_state&) = delete;
};

using shared_state = std::shared_ptr<dialog_state>;

shared_state& state_of(gpointer data) { return *static_cast<shared_state*>(data); }

void free_state(gpointer data, GClosure*) { delete static_cast<shared_state*>(data); }
void free_state_data(gpointer data) { delete static_cast<shared_state*>(data); }

// A user's own input on the page: it may open the next dialog.
gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
    state_of(data)->gate.user_input();
    return FALSE;  // the page gets the event as before
}

// The dialog is gone (answered, or destroyed with its window): a request
// still waiting is cancelled.
void on_dialog_destroy(GtkWidget* dialog, gpointer data) {
    auto& st = state_of(data);
    if (st->dialog != dialog) return;
    st->dialog = nullptr;
    st->gate.closed();
    if (st->files) webkit_file_chooser_request_cancel(st->files.get());
    st->files.reset();
    st->print.reset();
}

void on_print_response(GtkDialog* dialog, gint response, gpointer data) {
    auto& st = state_of(data);
    if (response == GTK_RESPONSE_OK && st->print) {
        auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
        auto settings = adopt(gtk_print_unix_dialog_get_settings(unix_dialog));
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog)) {
            gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
        }
        webkit_print_operation_set_print_settings(st->print.get(), settings.get());
        webkit_print_operation_set_page_setup(st->print.get(), gtk_print_unix_dialog_get_page_setup(unix_dialog));
        // The job runs on its own; the operation holds what it needs.
        webkit_print_operation_print(st->print.get());
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_files_response(GtkDialog* dialog, gint response, gpointer data) {
    auto& st = state_of(data);
    if (response == GTK_RESPONSE_ACCEPT && st->files) {
        std::vector<std::string> names;
        GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* it = list; it != nullptr; it = it->next) {
            names.push_back(to_string(static_cast<const gchar*>(it->data)));
        }
        g_slist_free_full(list, g_free);
        std::vector<const gchar*> raw;
        for (const auto& n : names) raw.push_back(n.c_str());
        raw.push_back(nullptr);
        webkit_file_chooser_request_select_files(st->files.get(), raw.data());
        st->files.reset();
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Shows `dialog` for the view's window, not modal, closed with the window.
void show_owned(const shared_state& st, GtkWidget* dialog, GCallback on_response) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), st->owner);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    st->dialog = dialog;
    g_signal_connect_data(dialog, "response", on_response, new shared_state(st), free_state, GConnectFlags{});
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_dialog_destroy), new shared_state(st), free_state,
                          GConnectFlags{});
    gtk_widget_show(dialog);
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    auto& st = state_of(data);
    // TRUE either way: WebKit's own dialog never runs.
    if (st->owner == nullptr || !st->gate.open()) return TRUE;
    st->print = ref(operation);
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, st->owner);
    auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation)) {
        gtk_print_unix_dialog_set_settings(unix_dialog, settings);
    }
    if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation)) {
        gtk_print_unix_dialog_set_page_setup(unix_dialog, setup);
    }
    gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
    gtk_print_unix_dialog_set_manual_capabilities(
        unix_dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                                                       GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                                       GTK_PRINT_CAPABILITY_SCALE));
    show_owned(st, dialog, G_CALLBACK(on_print_response));
    return TRUE;
}

// The chooser opens with its location entry shown and focused, as after
// ctrl+L (its "location-popup" key signal with an empty path). Otherwise the
// first "/" of a typed path, pressed in the file list, makes the chooser show
// the entry and pass it that key before the entry is realised, and GTK writes
// "gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT' failed" on stderr.
void show_location_entry(GtkDialog* dialog) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(dialog)));
    for (GList* it = children; it != nullptr; it = it->next) {
        if (GTK_IS_FILE_CHOOSER_WIDGET(it->data)) {
            g_signal_emit_by_name(it->data, "location-popup", "");
            break;
        }
    }
    g_list_free(children);
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto& st = state_of(data);
    if (st->owner == nullptr || !st->gate.open()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    st->files = ref(request);
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(multiple ? "Select Files" : "Select File", st->owner,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        gtk_file_chooser_set_filter(chooser, filter);
    }
    show_owned(st, dialog, G_CALLBACK(on_files_response));
    show_location_entry(GTK_DIALOG(dialog));
    return TRUE;
}

}  // namespace

void attach_engine_dialogs(WebKitWebView* view, GtkWindow* owner) {
    if (g_object_get_data(G_OBJECT(view), state_key) != nullptr) return;
    auto st = std::make_shared<dialog_state>(owner);
    auto* held = new shared_state(st);
    g_object_set_data_full(G_OBJECT(view), state_key, held, free_state_data);
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"}) {
        g_signal_connect(view, input, G_CALLBACK(on_input), held);
    }
    g_signal_connect(view, "print", G_CALLBACK(on_print), held);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), held);
}

}  // namespace mistlane::shell::gtk
