#pragma once
// The floors' window: a bare GTK 3 top-level of the program's size, centred as the program's
// is, titled "bare window" (the name the start-up poller looks for), holding only the view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kite::bench {

// Shows view in the bare window, loading uri; closing the window ends the main loop.
inline GtkWindow* open_bare_window(WebKitWebView* view, const char* uri) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "bare window");
  gtk_window_set_default_size(window, 1280, 820);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, uri);
  gtk_widget_show_all(GTK_WIDGET(window));
  return window;
}

}  // namespace kite::bench
