#include "gtk_drops.hpp"

#include <gtk/gtk.h>

#include <initializer_list>

namespace mistlane::shell::gtk {

namespace {

// A drag from another program has no source widget in this process.
bool from_outside(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

// The action to accept: the one the source suggests, else any it offers.
GdkDragAction accepted_action(GdkDragContext* context) {
    const GdkDragAction suggested = gdk_drag_context_get_suggested_action(context);
    if (suggested != 0) return suggested;
    const GdkDragAction offered = gdk_drag_context_get_actions(context);
    for (const GdkDragAction a : {GDK_ACTION_COPY, GDK_ACTION_MOVE, GDK_ACTION_LINK, GDK_ACTION_PRIVATE}) {
        if ((offered & a) != 0) return a;
    }
    return GDK_ACTION_COPY;
}

// The web view's own handlers run after these ("drag-motion" and
// "drag-drop" are run-last with a stop-on-TRUE accumulator), so answering
// here keeps them, and the page, from seeing the drag at all. Accepting
// (rather than refusing) is what makes the source see its drop taken.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!from_outside(context)) return FALSE;
    gdk_drag_status(context, accepted_action(context), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!from_outside(context)) return FALSE;
    // Handled, and nothing is fetched: the dropped items are not read.
    gtk_drag_finish(context, TRUE, FALSE, time);
    return TRUE;
}

// "drag-leave" and "drag-data-received" have no return value: the emission
// is stopped so the engine's handlers, which would start or end a drag
// session in the page, do not run for a drag it never saw.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    if (from_outside(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData*, guint, guint,
                           gpointer) {
    if (from_outside(context)) g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

void attach_drop_guard(WebKitWebView* view) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

}  // namespace mistlane::shell::gtk
