// The Linux desktop host: one GTK 3 window holding a WebKitGTK view. The page is served from
// the asset table under kite://app/, its calls arrive on the script message handler "kite"
// and are answered by settling the page's promise; bodies answer from worker threads, so each
// answer is carried to the GTK main thread first.
#include <cstdio>
#include <iostream>
#include <vector>
#include <cstdlib>
#include <memory>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app.h"
#include "lib/command_line.h"
#include "lib/host_page.h"
#include "lib/ipc.h"
#include "lib/self_test.h"
#include "platform/files.h"
#include "platform/sandbox_machine.h"
#include "platform/this_machine.h"

namespace kite {

struct DesktopApp {
  const ShellConfig* config = nullptr;
  Bridge* bridge = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Shared with answers still on their way: cleared when the window is gone, so they are dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool page_loaded = false;
  bool browser_failed = false;
  int exit_status = 0;  // the self-test's verdict
};

namespace {

constexpr std::string_view origin = "kite://app/";
constexpr int resize_border = 6;

struct PendingAnswer {
  std::shared_ptr<bool> alive;
  WebKitWebView* view;
  std::string script;
};

gboolean deliver_answer(gpointer data) {
  std::unique_ptr<PendingAnswer> answer(static_cast<PendingAnswer*>(data));
  if (*answer->alive) {
    webkit_web_view_evaluate_javascript(answer->view, answer->script.data(),
                                        static_cast<gssize>(answer->script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

// Safe from any thread, even after the window is gone; the page sees answers in the order
// they were handed here.
void send_script(std::shared_ptr<bool> alive, WebKitWebView* view, std::string script) {
  auto* pending = new PendingAnswer{std::move(alive), view, std::move(script)};
  g_main_context_invoke(nullptr, &deliver_answer, pending);
}

Answer open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string reason = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return std::unexpected("Couldn't open " + url + ": " + reason);
  }
  return nlohmann::json(nullptr);
}

void start_dragging(DesktopApp& app) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(app.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(app.window)));
  gint x = 0;
  gint y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position(root, pointer, &x, &y, &mask);
  // The press may be over by the time the page's request arrives; then there is nothing to drag.
  if ((mask & GDK_BUTTON1_MASK) == 0) return;
  gtk_window_begin_move_drag(app.window, 1, x, y, GDK_CURRENT_TIME);
}

void window_operation(DesktopApp& app, WindowOp op) {
  switch (op) {
    case WindowOp::minimize: gtk_window_iconify(app.window); break;
    case WindowOp::toggle_maximize:
      if (gtk_window_is_maximized(app.window)) {
        gtk_window_unmaximize(app.window);
      } else {
        gtk_window_maximize(app.window);
      }
      break;
    case WindowOp::close: gtk_window_close(app.window); break;
    case WindowOp::start_dragging: start_dragging(app); break;
  }
}

// The file chooser over the window: the save dialog offers the suggested name and asks before
// it replaces a file. None when the user cancelled.
std::optional<std::filesystem::path> choose_file(DesktopApp& app, const std::string* suggested_name) {
  const bool saving = suggested_name != nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      saving ? "Export profile" : "Import profile", app.window,
      saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  GtkFileFilter* profiles = gtk_file_filter_new();
  gtk_file_filter_set_name(profiles, "Kite profiles (*.json)");
  gtk_file_filter_add_pattern(profiles, "*.json");
  gtk_file_chooser_add_filter(chooser, profiles);  // takes the filter
  GtkFileFilter* everything = gtk_file_filter_new();
  gtk_file_filter_set_name(everything, "All files");
  gtk_file_filter_add_pattern(everything, "*");
  gtk_file_chooser_add_filter(chooser, everything);
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggested_name->c_str());
  }
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool from_our_page(DesktopApp& app) {
  const char* uri = webkit_web_view_get_uri(app.view);
  return uri != nullptr && std::string_view(uri).starts_with(origin);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& app = *static_cast<DesktopApp*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value) || !from_our_page(app)) return;
  char* text = jsc_value_to_string(value);
  const std::string message = text;
  g_free(text);
  const PageHost host{
      .send = [alive = app.alive, view = app.view](std::string script) {
        send_script(alive, view, std::move(script));
      },
      .window = [&app](WindowOp op) { window_operation(app, op); },
      .open_url = &open_with_default_handler,
      .choose_save_path = [&app](const std::string& suggested_name) { return choose_file(app, &suggested_name); },
      .choose_open_path = [&app] { return choose_file(app, nullptr); },
      .confirm_danger = {},  // the page asks the danger question itself
  };
  take_page_message(message, *app.config, *app.bridge, host, [&app](int status) {
    app.exit_status = status;
    if (app.window != nullptr) gtk_window_close(app.window);
  });
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<DesktopApp*>(data);
  const auto response = page_response(*app.config, origin, webkit_uri_scheme_request_get_uri(request));
  const auto length = static_cast<gint64>(response.body.size());
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  const std::string phrase(response.phrase);
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), phrase.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    const std::string header(name);
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    soup_message_headers_append(headers, header.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(origin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window only ever shows the program's own page; web addresses go to the default browser,
  // and the page hears of one that no program took.
  if (openable_url(uri)) {
    if (const auto opened = open_with_default_handler(uri); !opened) {
      const auto script = link_failed_script(opened.error());
      webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Where a point lies on the window's edge, for resizing a window that has no system frame.
std::optional<GdkWindowEdge> edge_at(GtkWindow* window, double x, double y) {
  if (gtk_window_is_maximized(window)) return std::nullopt;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window));
  const bool left = x < resize_border;
  const bool right = x >= width - resize_border;
  const bool top = y < resize_border;
  const bool bottom = y >= height - resize_border;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& app = *static_cast<DesktopApp*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  const auto edge = edge_at(app.window, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(app.window, *edge, 1, static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto& app = *static_cast<DesktopApp*>(data);
  const auto edge = edge_at(app.window, event->x, event->y);
  if (!edge) return FALSE;
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
  gdk_window_set_cursor(event->window, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) page_starts_loading();
  if (event == WEBKIT_LOAD_FINISHED) static_cast<DesktopApp*>(data)->page_loaded = true;
}

void show_error_dialog(std::string_view caption, std::string_view text);

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& app = *static_cast<DesktopApp*>(data);
  if (app.page_loaded) {
    webkit_web_view_reload(app.view);  // a crash later on starts the page afresh
    return;
  }
  // The browser never came up: the same failure as a window that could not be built.
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "the web process exceeded its memory limit"
                        : "the web process could not start";
  app.browser_failed = true;
  if (app.config->self_test) {
    std::fputs(failed_self_test(std::string("the browser could not start: ") + why).text.c_str(), stdout);
    std::fflush(stdout);
  } else {
    show_error_dialog(app.config->product_name, browser_failure_text(why));
  }
  gtk_main_quit();
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& app = *static_cast<DesktopApp*>(data);
  *app.alive = false;
  app.window = nullptr;
  gtk_main_quit();
}

// One window per machine: the sandbox folder names the machine here, so two sandboxes may
// each have their window. The running window listens on an abstract socket of this user.
sockaddr_un instance_address(socklen_t& length) {
  std::error_code ec;
  auto folder = std::filesystem::weakly_canonical(sandbox::default_folder(), ec);
  if (ec) folder = sandbox::default_folder();
  const std::string name = "kite-zozovovaz-" + std::to_string(::getuid()) + "-" +
                           std::to_string(std::hash<std::string>{}(folder.string()));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A leading NUL makes the name abstract: no file to leave behind when the program dies.
  name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

struct InstanceClaim {
  int listener = -1;          // this process is the first: knocks arrive here
  bool handed_over = false;   // another window was running and answered that it came forward
};

// What a running window answers a knock with, once it has come forward.
constexpr char instance_answer = 'k';
// How long a second start waits for that answer; the first may still be starting.
constexpr int instance_answer_ms = 5000;

// Whether the process behind the knocked socket is a window of this user that answers: anything
// else may hold the name (an abstract socket has no owner to check), and must not keep the
// program from starting.
bool running_window_answers(int knock) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(knock, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) return false;
  pollfd wait{knock, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&wait, 1, instance_answer_ms);
  } while (ready < 0 && errno == EINTR);
  char answer = 0;
  return ready == 1 && ::recv(knock, &answer, 1, 0) == 1 && answer == instance_answer;
}

InstanceClaim claim_instance() {
  socklen_t length = 0;
  const sockaddr_un address = instance_address(length);
  const auto* where = reinterpret_cast<const sockaddr*>(&address);
  InstanceClaim claim;
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return claim;
  if (::bind(listener, where, length) == 0 && ::listen(listener, 4) == 0) {
    claim.listener = listener;
    return claim;
  }
  const int taken = errno;
  ::close(listener);
  if (taken != EADDRINUSE) return claim;  // no guard to be had: run on without one
  // Without an answer the name is squatted (or its window hangs): start anyway, unguarded.
  const int knock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (knock >= 0 && ::connect(knock, where, length) == 0) claim.handed_over = running_window_answers(knock);
  if (knock >= 0) ::close(knock);
  return claim;
}

gboolean on_instance_knock(gint fd, GIOCondition, gpointer data) {
  const int visitor = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  auto& app = *static_cast<DesktopApp*>(data);
  if (app.window != nullptr) gtk_window_present(app.window);
  if (visitor >= 0) {
    (void)::send(visitor, &instance_answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(visitor);
  }
  return G_SOURCE_CONTINUE;
}

gboolean self_test_overdue(gpointer data) {
  auto& app = *static_cast<DesktopApp*>(data);
  std::fputs(failed_self_test("the page did not report within " + std::to_string(self_test_limit_seconds) +
                              " seconds")
                 .text.c_str(),
             stdout);
  std::fflush(stdout);
  app.exit_status = 1;
  if (app.window != nullptr) gtk_window_close(app.window);
  return G_SOURCE_REMOVE;
}

// The page is one small, mostly still screen: the browser paints it on the CPU, straight into the
// view, with no compositor. Painting through the GPU path compiles a shader for each new effect
// before the first frame can show (through Mesa's software rasteriser where there is no GPU, some
// hundreds of milliseconds) and holds tile textures for the whole window; compositing brings up
// an OpenGL context in this process and in the web process before the first frame (with Mesa's
// software rasteriser, a thread per core) and keeps its layers' buffers. Set before any thread
// starts, and left as they are when the caller chose otherwise; the browser's processes inherit
// them. The view's settings keep the compositor off as well (build_window).
void paint_on_cpu() {
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
}

std::expected<int, std::string> run_gtk(const ShellConfig& config, Bridge& bridge,
                                        const SetupStep& setup) {
  paint_on_cpu();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(display == nullptr || *display == '\0'
                               ? std::string("there is no display to open a window on (DISPLAY is not set)")
                               : "cannot open the display " + std::string(display));
  }
  // A self-test runs beside an open window rather than handing over to it.
  const InstanceClaim claim = config.self_test ? InstanceClaim{} : claim_instance();
  if (claim.handed_over) return 0;
  g_set_application_name(std::string(config.product_name).c_str());
  DesktopApp app;
  app.config = &config;
  app.bridge = &bridge;
  if (claim.listener >= 0) g_unix_fd_add(claim.listener, G_IO_IN, &on_instance_knock, &app);
  if (auto ready = setup(app); !ready) return std::unexpected(ready.error());
  if (config.self_test) g_timeout_add_seconds(self_test_limit_seconds, &self_test_overdue, &app);
  gtk_main();
  return app.browser_failed ? 1 : app.exit_status;
}

std::expected<void, std::string> check_window(DesktopApp&, const WindowEntry& entry) {
  return check_window_entry(entry);
}

std::expected<void, std::string> build_window(DesktopApp& app, const WindowEntry& entry,
                                              const std::optional<FolderBelow>& data_folder) {
  WebKitWebsiteDataManager* data = nullptr;
  if (data_folder) {
    const auto folder = path_to_utf8(data_folder->path());
    const auto cache = path_to_utf8(data_folder->path() / "cache");
    data = webkit_website_data_manager_new("base-data-directory", folder.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new(nullptr);
  }
  if (data == nullptr) return std::unexpected(std::string("the browser's data store could not be made"));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (context == nullptr) return std::unexpected(std::string("the browser could not be started"));
  webkit_web_context_register_uri_scheme(context, "kite", &serve_asset, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kite");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kite");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::kite", G_CALLBACK(&on_script_message), &app);
  if (!webkit_user_content_manager_register_script_message_handler(content, "kite")) {
    g_object_unref(content);
    g_object_unref(context);
    return std::unexpected(std::string("the browser refused the message channel"));
  }
  const auto script = bridge_script("(text) => window.webkit.messageHandlers.kite.postMessage(text)");
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  if (app.config->self_test) {
    const auto test = self_test_script();
    WebKitUserScript* test_script = webkit_user_script_new(
        test.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, test_script);
    webkit_user_script_unref(test_script);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  if (view == nullptr) return std::unexpected(std::string("the browser view could not be made"));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // No compositor: the page is painted straight into the view (see paint_on_cpu).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef KITE_WRITE_PAGE_CONSOLE
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);  // benchmark host: the page's figures
#endif
  app.view = view;

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  app.window = window;
  const std::string title(entry.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_default_size(window, entry.width, entry.height);
  GdkGeometry limits{};
  limits.min_width = entry.min_width;
  limits.min_height = entry.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, entry.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(window, entry.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(window, entry.closable ? TRUE : FALSE);
  if (entry.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(window, entry.focused ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(window, "destroy", G_CALLBACK(&on_destroy), &app);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &app);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), &app);
  // The browser's own menu (reload, inspect, open link, ...) is not the program's: kept off.
  g_signal_connect(view, "context-menu", G_CALLBACK(&refuse_context_menu), nullptr);
  if (entry.resizable) {
    gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), &app);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(&on_motion), &app);
  }

  const std::string start = std::string(origin) + std::string(entry.page);
  webkit_web_view_load_uri(view, start.c_str());
  if (entry.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (entry.focused) {
      gtk_window_present(window);
      gtk_widget_grab_focus(GTK_WIDGET(view));
    }
  }
  return {};
}

void show_error_dialog(std::string_view caption, std::string_view text) {
  // Without a display there is nowhere to show it; the text still reaches the terminal.
  if (gdk_display_get_default() == nullptr && !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    return;
  }
  const std::string body(text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

constexpr DesktopHost gtk_host{&run_gtk, &check_window, &build_window, &show_error_dialog};

}  // namespace

}  // namespace kite

int main(int argc, char** argv) {
  auto machine = kite::open_this_machine();
  if (!machine) {
    std::fprintf(stderr, "error while running %s: %s\n", kite::product_name.data(),
                 machine.error().c_str());
    return 101;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto status = kite::run_without_window(args, **machine, std::cout, std::cerr)) return *status;
  const int status = kite::run(kite::gtk_host, **machine, kite::embedded_assets(), kite::wants_self_test(args));
  // Calls still in flight are dropped: end here rather than tear down beneath their threads.
  std::fflush(nullptr);
  std::_Exit(status);
}
