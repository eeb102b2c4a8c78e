// The floor of the command round trip: a bare GTK 3 + WebKitGTK 4.1 window of the program's
// size showing bare.html of the benchmark build of the page (timed as the program's benchmark
// page is timed), whose script messages are answered at once by evaluating a script. The
// page's report lines go to the standard output; the window closes when it says it is done.
//   kite-bench-bare-roundtrip DIST   (DIST: ui/dist-bench)
#include <cstdio>
#include <string>
#include <string_view>

#include "bare_window.h"

namespace {

std::string dist;

// bare://page/PATH is DIST/PATH, as the program serves its page from its own scheme.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string file = dist + (path == "/" ? "/bare.html" : path);
  gchar* bytes = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &bytes, &length, &error)) {
    if (error == nullptr) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), &g_free);
  const char* type = path.ends_with(".js") ? "text/javascript" : "text/html";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string message = text;
  g_free(text);
  auto* window = GTK_WIDGET(data);
  if (message.starts_with("roundtrip")) {
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    if (message == "roundtrip done") gtk_widget_destroy(window);
    return;
  }
  const std::string script = "window.__bareAnswer(" + message + ")";
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kite-bench-bare-roundtrip DIST\n");
    return 2;
  }
  dist = argv[1];
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", &serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(context);
  GtkWindow* window = kite::bench::open_bare_window(view, "bare://page/");
  // Messages come only once the main loop runs, so the handler is in place before the first.
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(&on_message), window);
  g_object_unref(content);
  gtk_main();
  return 0;
}
