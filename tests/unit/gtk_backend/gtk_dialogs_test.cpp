// The engine's dialogs as the back end shows them, on a real display (run
// through with_xvfb.py): the print dialog a page asks for belongs to the
// view's window, is not modal, is never doubled, opens again only after the
// user acted on the page, and goes with its window.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "gtk_dialogs.hpp"

namespace mistlane::shell::gtk {
namespace {

std::vector<GtkWindow*> print_dialogs() {
    std::vector<GtkWindow*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it != nullptr; it = it->next) {
        if (GTK_IS_PRINT_UNIX_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            out.push_back(GTK_WINDOW(it->data));
    }
    g_list_free(all);
    return out;
}

void settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

class engine_dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        attach_engine_dialogs(view, GTK_WINDOW(window));
        settle();
    }
    void TearDown() override {
        if (window != nullptr) gtk_widget_destroy(window);
        settle();
    }

    // What a page's window.print() makes WebKit do: "print" with a new
    // operation. True when the handler took it (WebKit's own dialog never runs).
    bool page_prints() {
        WebKitPrintOperation* op = webkit_print_operation_new(view);
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "print", op, &handled);
        g_object_unref(op);
        settle();
        return handled == TRUE;
    }
    void user_clicks() {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
        event->button.button = 1;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gboolean stopped = FALSE;
        g_signal_emit_by_name(view, "button-press-event", event, &stopped);
        gdk_event_free(event);
    }

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

TEST_F(engine_dialogs, a_print_loop_gets_one_dialog_owned_by_the_window) {
    ASSERT_TRUE(page_prints());
    auto dialogs = print_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    GtkWindow* dialog = dialogs[0];
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window));
    EXPECT_FALSE(gtk_window_get_modal(dialog)) << "a modal dialog holds back the close of every window";
    EXPECT_TRUE(gtk_window_get_destroy_with_parent(dialog));

    // While it is up, more prints change nothing, input or not.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(page_prints());
    user_clicks();
    EXPECT_TRUE(page_prints());
    EXPECT_EQ(print_dialogs(), dialogs);

    // Dismissed: the click made while it was up does not count for later.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    settle();
    EXPECT_TRUE(print_dialogs().empty());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(page_prints());
    EXPECT_TRUE(print_dialogs().empty()) << "only one dialog without the user's input";

    // A click on the page: the next print opens the dialog again.
    user_clicks();
    EXPECT_TRUE(page_prints());
    ASSERT_EQ(print_dialogs().size(), 1u);

    // The window goes: its dialog goes with it.
    gtk_widget_destroy(window);
    window = nullptr;
    settle();
    EXPECT_TRUE(print_dialogs().empty());
}

}  // namespace
}  // namespace mistlane::shell::gtk
