// The floor of the start-up and memory figures: a bare GTK 3 + WebKitGTK 4.1 window of the
// program's size, centred as the program's is, loading a one-line page from a custom scheme that
// paints the colour the poller waits for.
#include "bare_window.h"

namespace {

constexpr char page[] = "<!doctype html><body style=\"margin:0;background:#00e5ff\"></body>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", &serve, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  kite::bench::open_bare_window(view, "bare://page/");
  gtk_main();
  return 0;
}
