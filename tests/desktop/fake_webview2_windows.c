/* Test stand-in for WebView2Loader.dll: a browser that never draws but plays a page's part, so
 * that kite.exe's host runs its whole start-up, serving, channel and window code under Wine,
 * where no WebView2 runtime exists. It records what the host did in the file named by
 * KITE_FAKE_WEBVIEW2_LOG, one line per event, and ends by asking the host to close the window.
 * Every interface method the host does not use answers E_NOTIMPL.
 *
 * It keeps references as the runtime does: what it is handed and keeps it holds with AddRef,
 * and at the controller's Close it lets go of everything, reporting how many references were
 * left (0 when the host keeps none too many). It flags every event it would dispatch while a
 * host handler is still running, which only happens when the host runs a message loop inside
 * one of its handlers.
 *
 * Steered by the environment:
 *   KITE_FAKE_WEBVIEW2_FAIL       the runtime refuses to start once the host waits for it
 *   KITE_FAKE_WEBVIEW2_FAILURES   comma-separated process failures (browser, render,
 *                                 unresponsive), one after each navigation or reload
 *   KITE_FAKE_WEBVIEW2_REFUSE     the name of a set-up call that fails with E_FAIL
 *   KITE_FAKE_WEBVIEW2_SETTINGS   the highest settings interface offered (1-9, default 9);
 *                                 below 2 the controller offers only its first interface too
 *   KITE_FAKE_WEBVIEW2_DRAG       instead of the page's calls: wait for the primary button to
 *                                 be held, ask for a drag, then ask for the window to close
 *   KITE_FAKE_WEBVIEW2_MINIMISED  instead of the page's calls: minimise the window, wait until
 *                                 something restores it, then ask for the window to close
 *   KITE_FAKE_WEBVIEW2_PAGE       instead of the page's calls: "close" asks for the window to
 *                                 close at once; "keys" presses F4, Alt+X and then Alt+F4 and
 *                                 waits for the window to close
 *   KITE_FAKE_WEBVIEW2_BREAK      in the self-test, the page receives a garbled answer to this
 *                                 command
 * Process failures may carry the window's state the user left it in before the failure
 * (browser-maximised, browser-minimised).
 *
 * Like the runtime, the browser's processes outlive the controller's Close (and a browser
 * failure) for a moment and then raise BrowserProcessExited; until then an environment on the
 * same data folder fails with 0x800700AA, also in the next process (a file in the data folder
 * marks the processes while they run). The older runtime (SETTINGS below 2) lets go at once.
 *
 * With the self-test's script injected, the page's part is the script's: the calls it lists,
 * one after the other, and then the report of their answers. */
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <WebView2.h>
#include <objbase.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static FILE* log_file;

static void log_line(const char* format, const wchar_t* text) {
  char utf8[65536];
  int n = WideCharToMultiByte(CP_UTF8, 0, text != NULL ? text : L"(null)", -1, utf8, sizeof utf8 - 1, NULL, NULL);
  if (n <= 0) strcpy(utf8, "(unconvertible)");
  /* one event per line: line breaks inside a text are shown as | */
  for (char* c = utf8; *c; ++c) {
    if (*c == '\r') *c = ' ';
    if (*c == '\n') *c = '|';
  }
  fprintf(log_file, format, utf8);
  fputc('\n', log_file);
  fflush(log_file);
}

static void log_text(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fprintf(log_file, "%s\n", line);
  fflush(log_file);
}

static HRESULT STDMETHODCALLTYPE not_implemented(void) { return E_NOTIMPL; }

static void fill(void* table, size_t size) {
  void (**slots)(void) = (void (**)(void))table;
  for (size_t i = 0; i < size / sizeof *slots; ++i) slots[i] = (void (*)(void))not_implemented;
}

static wchar_t* task_text(const wchar_t* text) {
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  wchar_t* copy = CoTaskMemAlloc(bytes);
  memcpy(copy, text, bytes);
  return copy;
}

static BOOL refused(const char* call) {
  const char* refuse = getenv("KITE_FAKE_WEBVIEW2_REFUSE");
  if (refuse == NULL || strcmp(refuse, call) != 0) return FALSE;
  log_text("refused %s", call);
  return TRUE;
}

/* ---- host handlers: calls into the host, and whether one is running ---- */
static int handler_depth;
static const char* running_handler;

static BOOL reentrant(const char* event) {
  if (handler_depth == 0) return FALSE;
  log_text("re-entrant: %s while the host's %s handler runs", event, running_handler);
  return TRUE;
}
#define CALL_HOST(name, handler, ...)                                   \
  do {                                                                  \
    const char* outer = running_handler;                                \
    running_handler = (name);                                           \
    ++handler_depth;                                                    \
    (handler)->lpVtbl->Invoke((handler), __VA_ARGS__);                  \
    --handler_depth;                                                    \
    running_handler = outer;                                            \
  } while (0)

/* Drops the stand-in's reference to a host object and says how many the host still holds. */
#define LET_GO(name, object)                                                        \
  do {                                                                              \
    if ((object) != NULL) {                                                         \
      log_text("released %s: %lu left", (name), (unsigned long)(object)->lpVtbl->Release(object)); \
      (object) = NULL;                                                              \
    }                                                                               \
  } while (0)

/* ---- the stand-in's own objects, each with its count ---- */
struct counted {
  const char* name;
  LONG references;
};
static struct counted environment_count = {"environment", 0};
static struct counted controller_count = {"controller", 0};
static struct counted webview_count = {"webview", 0};
static struct counted settings_count = {"settings", 0};

static ULONG add_reference(struct counted* counted) { return (ULONG)InterlockedIncrement(&counted->references); }
static ULONG drop_reference(struct counted* counted) {
  LONG left = InterlockedDecrement(&counted->references);
  if (left == 0) log_text("freed %s", counted->name);
  if (left < 0) log_text("released %s once too often", counted->name);
  return (ULONG)left;
}

static ICoreWebView2Environment5Vtbl environment_table;
static ICoreWebView2Environment5 environment = {&environment_table};
static ICoreWebView2Controller4Vtbl controller_table;
static ICoreWebView2Controller4 controller = {&controller_table};
static ICoreWebView2Vtbl webview_table;
static ICoreWebView2 webview = {&webview_table};
static ICoreWebView2Settings9Vtbl settings_table;
static ICoreWebView2Settings9 settings = {&settings_table};

static int settings_level = 9;
static int settings_level_of_environment(void) { return settings_level; }

static HRESULT answer_query(void* self, struct counted* counted, REFIID iid, void** out,
                            const IID* const* offered, int count) {
  if (out == NULL) return E_POINTER;
  BOOL match = IsEqualIID(iid, &IID_IUnknown);
  for (int i = 0; i < count && !match; ++i) match = IsEqualIID(iid, offered[i]);
  if (!match) {
    *out = NULL;
    return E_NOINTERFACE;
  }
  *out = self;
  add_reference(counted);
  return S_OK;
}

static int settings_level_of_environment(void);
static HRESULT STDMETHODCALLTYPE environment_query(ICoreWebView2Environment* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                                       &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                                       &IID_ICoreWebView2Environment5};
  return answer_query(self, &environment_count, iid, out, offered, settings_level_of_environment() < 2 ? 1 : 5);
}
static HRESULT STDMETHODCALLTYPE controller_query(ICoreWebView2Controller* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                                       &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4};
  return answer_query(self, &controller_count, iid, out, offered, settings_level < 2 ? 1 : 4);
}
static HRESULT STDMETHODCALLTYPE webview_query(ICoreWebView2* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2};
  return answer_query(self, &webview_count, iid, out, offered, 1);
}
static HRESULT STDMETHODCALLTYPE settings_query(ICoreWebView2Settings* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2,
                                       &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                                       &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                                       &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
                                       &IID_ICoreWebView2Settings9};
  return answer_query(self, &settings_count, iid, out, offered, settings_level);
}
#define COUNTED_OBJECT(kind, type)                                                                       \
  static ULONG STDMETHODCALLTYPE kind##_add(type* self) { (void)self; return add_reference(&kind##_count); } \
  static ULONG STDMETHODCALLTYPE kind##_release(type* self) { (void)self; return drop_reference(&kind##_count); }
COUNTED_OBJECT(environment, ICoreWebView2Environment)
COUNTED_OBJECT(controller, ICoreWebView2Controller)
COUNTED_OBJECT(webview, ICoreWebView2)
COUNTED_OBJECT(settings, ICoreWebView2Settings)

/* Objects that live only while an event is dispatched: the host never keeps them. */
static HRESULT STDMETHODCALLTYPE plain_query(IUnknown* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown)) {
    *out = self;
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE keep(IUnknown* self) {
  (void)self;
  return 1;
}

/* The IUnknown slots of any table; they differ only in the type of their first argument. */
#define AS_SLOT(table, slot, f) (table).slot = (__typeof__((table).slot))(void (*)(void))(f)
#define IUNKNOWN_OF(table)                  \
  do {                                      \
    AS_SLOT(table, QueryInterface, plain_query); \
    AS_SLOT(table, AddRef, keep);           \
    AS_SLOT(table, Release, keep);          \
  } while (0)
#define COUNTED_IUNKNOWN_OF(table, kind)               \
  do {                                                 \
    AS_SLOT(table, QueryInterface, kind##_query);      \
    AS_SLOT(table, AddRef, kind##_add);                \
    AS_SLOT(table, Release, kind##_release);           \
  } while (0)

/* ---- what the host registered ---- */
static ICoreWebView2WebResourceRequestedEventHandler* on_resource;
static ICoreWebView2WebMessageReceivedEventHandler* on_message;
static ICoreWebView2NavigationStartingEventHandler* on_navigation;
static ICoreWebView2NewWindowRequestedEventHandler* on_new_window;
static ICoreWebView2ProcessFailedEventHandler* on_process_failed;
static ICoreWebView2BrowserProcessExitedEventHandler* on_browser_exited;
static ICoreWebView2AcceleratorKeyPressedEventHandler* on_key;
static ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_done;
static ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_done;
static HWND parent;
static int answers;
static void processes_leave(void);
static BOOL closed;  /* the controller was closed: its events stop */

/* ---- responses: each made for one request, holding its content stream ---- */
typedef struct {
  ICoreWebView2WebResourceResponse face;
  LONG references;
  int number;
  IStream* content;
} Response;
static ICoreWebView2WebResourceResponseVtbl response_table;
static int responses_made;

static ULONG STDMETHODCALLTYPE response_add(ICoreWebView2WebResourceResponse* self) {
  return (ULONG)InterlockedIncrement(&((Response*)self)->references);
}
static ULONG STDMETHODCALLTYPE response_release(ICoreWebView2WebResourceResponse* self) {
  Response* made = (Response*)self;
  LONG left = InterlockedDecrement(&made->references);
  if (left == 0) {
    log_text("response %d freed, its stream has %lu references left", made->number,
             (unsigned long)IStream_Release(made->content));
    free(made);
  }
  return (ULONG)left;
}
static HRESULT STDMETHODCALLTYPE response_query(ICoreWebView2WebResourceResponse* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_ICoreWebView2WebResourceResponse)) {
    *out = self;
    response_add(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}

/* How many references an object has, seen by adding one and taking it away again. */
static ULONG references_of(IUnknown* object) {
  object->lpVtbl->AddRef(object);
  return object->lpVtbl->Release(object);
}

/* Request, its event arguments and the response the host makes. */
static const wchar_t* current_uri;
static ICoreWebView2WebResourceResponse* put_response;

static HRESULT STDMETHODCALLTYPE request_uri(ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
  (void)self;
  *uri = task_text(current_uri);
  return S_OK;
}
static ICoreWebView2WebResourceRequestVtbl request_table;
static ICoreWebView2WebResourceRequest request = {&request_table};

static HRESULT STDMETHODCALLTYPE resource_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                  ICoreWebView2WebResourceRequest** out) {
  (void)self;
  *out = &request;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE resource_put_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                       ICoreWebView2WebResourceResponse* given) {
  (void)self;
  if (given != NULL) given->lpVtbl->AddRef(given);
  if (put_response != NULL) put_response->lpVtbl->Release(put_response);
  put_response = given;
  return S_OK;
}
static ICoreWebView2WebResourceRequestedEventArgsVtbl resource_args_table;
static ICoreWebView2WebResourceRequestedEventArgs resource_args = {&resource_args_table};

static HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment* self, IStream* content,
                                                 int status, LPCWSTR reason, LPCWSTR headers,
                                                 ICoreWebView2WebResourceResponse** out) {
  (void)self;
  static char body[4 * 1024 * 1024];
  ULONG got = 0, total = 0;
  while (total < sizeof body && SUCCEEDED(IStream_Read(content, body + total, (ULONG)(sizeof body - total), &got)) && got > 0) {
    total += got;
  }
  wchar_t line[8192];
  swprintf(line, 8192, L"response %d %ls bytes=%lu begins=%.15hs headers=%ls", status, reason,
           (unsigned long)total, total > 0 ? body : "", headers);
  log_line("%s", line);
  Response* made = calloc(1, sizeof *made);
  made->face.lpVtbl = &response_table;
  made->references = 1;
  made->number = ++responses_made;
  made->content = content;
  IStream_AddRef(content);
  *out = &made->face;
  return S_OK;
}

/* Messages from the page, and from elsewhere. */
static const wchar_t* message_source;
static const wchar_t* message_text;
static HRESULT STDMETHODCALLTYPE message_get_source(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
  (void)self;
  *out = task_text(message_source);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE message_get_string(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
  (void)self;
  *out = task_text(message_text);
  return S_OK;
}
static ICoreWebView2WebMessageReceivedEventArgsVtbl message_args_table;
static ICoreWebView2WebMessageReceivedEventArgs message_args = {&message_args_table};

static void page_sends(const wchar_t* source, const wchar_t* text) {
  if (closed) return;
  message_source = source;
  message_text = text;
  log_line("page sends %s", text);
  CALL_HOST("WebMessageReceived", on_message, (ICoreWebView2*)&webview, &message_args);
}

/* Navigations the page might start. */
static const wchar_t* navigation_uri;
static BOOL navigation_cancelled;
static HRESULT STDMETHODCALLTYPE navigation_get_uri(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) {
  (void)self;
  *out = task_text(navigation_uri);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigation_put_cancel(ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
  (void)self;
  navigation_cancelled = cancel;
  return S_OK;
}
static ICoreWebView2NavigationStartingEventArgsVtbl navigation_args_table;
static ICoreWebView2NavigationStartingEventArgs navigation_args = {&navigation_args_table};

static void navigation_to(const wchar_t* uri) {
  navigation_uri = uri;
  navigation_cancelled = FALSE;
  CALL_HOST("NavigationStarting", on_navigation, &webview, &navigation_args);
  wchar_t line[1024];
  swprintf(line, 1024, L"navigation %ls cancelled=%d", uri, navigation_cancelled ? 1 : 0);
  log_line("%s", line);
}

static void serve(const wchar_t* uri) {
  current_uri = uri;
  log_line("request %s", uri);
  CALL_HOST("WebResourceRequested", on_resource, &webview, &resource_args);
  if (put_response == NULL) {
    log_line("no response for %s", uri);
    return;
  }
  /* Served: only the runtime's reference to the response is left, and only the response's
   * reference to its content. */
  Response* given = (Response*)put_response;
  log_text("response %d held %lu times, its stream %lu times", given->number,
           (unsigned long)references_of((IUnknown*)put_response),
           (unsigned long)references_of((IUnknown*)given->content));
  put_response->lpVtbl->Release(put_response);
  put_response = NULL;
}

/* Process failures, one after each navigation or reload while any are left. */
static char failures[256];
static size_t failures_used;

static HRESULT STDMETHODCALLTYPE failure_kind(ICoreWebView2ProcessFailedEventArgs* self,
                                              COREWEBVIEW2_PROCESS_FAILED_KIND* kind);
static ICoreWebView2ProcessFailedEventArgsVtbl failure_args_table;
static ICoreWebView2ProcessFailedEventArgs failure_args = {&failure_args_table};
static COREWEBVIEW2_PROCESS_FAILED_KIND failing_kind;
static HRESULT STDMETHODCALLTYPE failure_kind(ICoreWebView2ProcessFailedEventArgs* self,
                                              COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  (void)self;
  *kind = failing_kind;
  return S_OK;
}

/* The next failure's name, or NULL when none are left. */
static const char* next_failure(char* name, size_t size) {
  if (failures[failures_used] == '\0') return NULL;
  size_t length = strcspn(failures + failures_used, ",");
  if (length >= size) length = size - 1;
  memcpy(name, failures + failures_used, length);
  name[length] = '\0';
  failures_used += length;
  if (failures[failures_used] == ',') ++failures_used;
  return name;
}

static void CALLBACK play_page(HWND window, UINT message, UINT_PTR timer, DWORD time);
static void CALLBACK wait_for_button(HWND window, UINT message, UINT_PTR timer, DWORD time);
static void CALLBACK minimise_and_wait(HWND window, UINT message, UINT_PTR timer, DWORD time);

static void CALLBACK press_keys(HWND window, UINT message, UINT_PTR timer, DWORD time);
static void press(const char* name, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT code);
static void play_self_test(void);
static BOOL self_test_injected;

/* After each navigation or reload: the next failure, or the page's part. A renderer that was
 * reported unresponsive answers again at once, and the page goes on. */
static void CALLBACK page_loaded(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  if (closed || reentrant("the page's load")) return;
  char name[32];
  while (next_failure(name, sizeof name) != NULL) {
    if (strncmp(name, "browser", 7) == 0) {
      /* The state the user left the window in before the browser ended. */
      if (strcmp(name, "browser-maximised") == 0) ShowWindow(parent, SW_MAXIMIZE);
      if (strcmp(name, "browser-minimised") == 0) ShowWindow(parent, SW_MINIMIZE);
      failing_kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    } else if (strcmp(name, "render") == 0) {
      failing_kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    } else {
      failing_kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
      /* A call in flight while the renderer is slow; its answer must still reach the page. */
      page_sends(L"http://kite.localhost/", L"{\"id\":16,\"cmd\":\"list_applied\",\"args\":{}}");
    }
    log_text("process failed: %s", name);
    if (failing_kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) processes_leave();
    if (on_process_failed == NULL) {
      log_text("no process failure handler");
      return;
    }
    CALL_HOST("ProcessFailed", on_process_failed, &webview, &failure_args);
    if (failing_kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE || closed) return;
  }
  const char* mode = getenv("KITE_FAKE_WEBVIEW2_PAGE");
  if (self_test_injected) {
    play_self_test();
  } else if (getenv("KITE_FAKE_WEBVIEW2_DRAG") != NULL) {
    log_text("waiting for the button");
    SetTimer(NULL, 0, 50, wait_for_button);
  } else if (getenv("KITE_FAKE_WEBVIEW2_MINIMISED") != NULL) {
    SetTimer(NULL, 0, 10, minimise_and_wait);
  } else if (getenv("KITE_FAKE_WEBVIEW2_DANGER") != NULL) {
    /* What any program of the user that reaches the browser could send: no page question. */
    page_sends(L"http://kite.localhost/", L"{\"id\":21,\"cmd\":\"apply_tweak\",\"args\":{\"id\":\"memory_integrity_off\"}}");
  } else if (mode != NULL && strcmp(mode, "close") == 0) {
    page_sends(L"http://kite.localhost/", L"{\"id\":17,\"cmd\":\"host.close\",\"args\":{}}");
  } else if (mode != NULL && strcmp(mode, "keys") == 0) {
    SetTimer(NULL, 0, 10, press_keys);
  } else {
    play_page(NULL, 0, 0, 0);
  }
}

/* Keys mode: keys that must not close the window, a moment for a wrong close to show, then
 * Alt+F4. */
static void CALLBACK alt_f4(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  log_text("window alive before Alt+F4=%s", IsWindow(parent) ? "yes" : "no");
  press("Alt+F4", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4);
}
static void CALLBACK press_keys(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  press("F4", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F4);
  press("Alt+X", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'X');
  press("Alt+F4 released", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, VK_F4);
  SetTimer(NULL, 0, 200, alt_f4);
}

/* The page's part, once the host has navigated: fetch files, call, then close. */
static void CALLBACK play_page(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time, (void)timer;
  /* Answered from a worker, whenever it is done; it reads the processor's clock through a
   * delay-loaded import. */
  page_sends(L"http://kite.localhost/", L"{\"id\":13,\"cmd\":\"get_system_info\",\"args\":{}}");
  serve(L"http://kite.localhost/");
  serve(L"http://kite.localhost/index.html?from=test#top");
  serve(L"http://kite.localhost/logo.png");
  serve(L"http://kite.localhost/assets/missing.js");
  navigation_to(L"http://kite.localhost/index.html");
  navigation_to(L"https://example.com/");
  page_sends(L"https://example.com/", L"{\"id\":7,\"cmd\":\"is_elevated\",\"args\":{}}");
  page_sends(L"http://kite.localhost/", L"{\"id\":1,\"cmd\":\"is_elevated\",\"args\":{}}");
  page_sends(L"http://kite.localhost/", L"{\"id\":2,\"cmd\":\"Get_System_Info\",\"args\":{}}");
  page_sends(L"http://kite.localhost/", L"{\"id\":3,\"cmd\":\"host.open_url\",\"args\":{\"url\":\"file:///C:/Windows/win.ini\"}}");
  page_sends(L"http://kite.localhost/", L"{\"id\":4,\"cmd\":\"apply_tweak\",\"args\":{}}");
}

/* Drag mode: the title bar pressed and held, then the window closed while it is held. */
static void CALLBACK close_while_held(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  if (reentrant("the close button's message")) return;
  log_text("closing while the button is held");
  page_sends(L"http://kite.localhost/", L"{\"id\":12,\"cmd\":\"host.close\",\"args\":{}}");
}
static void CALLBACK wait_for_button(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return;
  KillTimer(NULL, timer);
  log_text("button held");
  page_sends(L"http://kite.localhost/", L"{\"id\":11,\"cmd\":\"host.start_dragging\",\"args\":{}}");
  SetTimer(NULL, 0, 500, close_while_held);
}

/* Minimised mode: the window minimised, then closed once something else has restored it. */
static void CALLBACK wait_for_restore(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  if (IsIconic(parent)) return;
  KillTimer(NULL, timer);
  log_text("window restored");
  page_sends(L"http://kite.localhost/", L"{\"id\":15,\"cmd\":\"host.close\",\"args\":{}}");
}
static void CALLBACK wait_for_minimised(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  if (!IsIconic(parent)) return;
  KillTimer(NULL, timer);
  log_text("waiting to be restored");
  SetTimer(NULL, 0, 50, wait_for_restore);
}
static void CALLBACK minimise_and_wait(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  page_sends(L"http://kite.localhost/", L"{\"id\":14,\"cmd\":\"host.minimize\",\"args\":{}}");
  SetTimer(NULL, 0, 50, wait_for_minimised);
}

static void CALLBACK give_up(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)timer, (void)time;
  log_line("%s", L"timeout: the host did not close the window");
  ExitProcess(3);
}

/* After the first four answers, the title bar's buttons one by one, each sent once the answer
 * to the one before has arrived; the state of the window is recorded with each answer. */
static const wchar_t* const window_steps[] = {
    L"{\"id\":5,\"cmd\":\"host.toggle_maximize\",\"args\":{}}",
    L"{\"id\":6,\"cmd\":\"host.toggle_maximize\",\"args\":{}}",
    L"{\"id\":8,\"cmd\":\"host.start_dragging\",\"args\":{}}",
    L"{\"id\":9,\"cmd\":\"host.minimize\",\"args\":{}}",
    L"{\"id\":10,\"cmd\":\"host.close\",\"args\":{}}",
};

/* ---- the self-test's script, played: its calls and the report of their answers ---- */
#define SELF_TEST_FIRST_ID 100
static wchar_t self_test_calls[16][256];
static char self_test_names[16][64];
static wchar_t* self_test_answers[16];
static int self_test_count;
static int self_test_answered;

/* The calls the script lists: each object of its array, in order, with its "cmd" member. */
static void read_self_test_calls(const wchar_t* script) {
  const wchar_t* at = wcsstr(script, L"const calls = [");
  self_test_count = 0;
  if (at != NULL) at += wcslen(L"const calls = [");
  while (at != NULL && *at == L'{' && self_test_count < 16) {
    int depth = 0;
    const wchar_t* end = at;
    do {
      if (*end == L'{') ++depth;
      if (*end == L'}') --depth;
      ++end;
    } while (depth > 0 && *end != L'\0');
    const size_t length = (size_t)(end - at);
    if (depth != 0 || length >= 256) break;
    wmemcpy(self_test_calls[self_test_count], at, length);
    self_test_calls[self_test_count][length] = L'\0';
    const wchar_t* name = wcsstr(self_test_calls[self_test_count], L"\"cmd\":\"");
    size_t n = 0;
    while (name != NULL && name[7 + n] != L'"' && n + 1 < sizeof self_test_names[0]) {
      self_test_names[self_test_count][n] = (char)name[7 + n];
      ++n;
    }
    self_test_names[self_test_count][n] = '\0';
    ++self_test_count;
    at = *end == L',' ? end + 1 : NULL;
  }
  log_text("self-test script lists %d calls", self_test_count);
}

/* One call of the script: {"cmd":"x","args":{..}} sent as {"id":N,"cmd":"x","args":{..}}. */
static void self_test_call(int i) {
  wchar_t message[512];
  swprintf(message, 512, L"{\"id\":%d,%ls", SELF_TEST_FIRST_ID + i, self_test_calls[i] + 1);
  page_sends(L"http://kite.localhost/", message);
}

/* As the script does: each call once the answer to the one before has come. */
static void play_self_test(void) {
  self_test_answered = 0;
  for (int i = 0; i < self_test_count; ++i) {
    free(self_test_answers[i]);
    self_test_answers[i] = NULL;
  }
  if (self_test_count > 0) self_test_call(0);
}

/* An answer to one of the self-test's calls: kept, and once all are in, the report. */
static BOOL self_test_answer(LPCWSTR script) {
  const wchar_t* settle = wcsstr(script, L"__settle(");
  if (settle == NULL) return FALSE;
  const int id = _wtoi(settle + 9);
  const int i = id - SELF_TEST_FIRST_ID;
  if (i < 0 || i >= self_test_count) return FALSE;
  const wchar_t* ok = wcschr(settle, L',');
  const wchar_t* value = ok != NULL ? wcschr(ok + 1, L',') : NULL;
  const wchar_t* end = wcsrchr(script, L')');
  if (value == NULL || end == NULL || end < value) return TRUE;
  const char* broken = getenv("KITE_FAKE_WEBVIEW2_BREAK");
  const BOOL garble = broken != NULL && strcmp(broken, self_test_names[i]) == 0;
  const size_t length = garble ? 9 : (size_t)(end - value - 1);
  wchar_t* kept = calloc(length + 64, sizeof *kept);
  swprintf(kept, length + 64, L"{\"cmd\":\"%hs\",\"ok\":%ls,\"value\":%.*ls}", self_test_names[i],
           wcsncmp(ok + 1, L"true", 4) == 0 ? L"true" : L"false", (int)length, garble ? L"\"garbled\"" : value + 1);
  free(self_test_answers[i]);
  self_test_answers[i] = kept;
  if (++self_test_answered < self_test_count) {
    self_test_call(self_test_answered);
    return TRUE;
  }
  size_t size = 256;
  for (int k = 0; k < self_test_count; ++k) size += wcslen(self_test_answers[k]) + 1;
  wchar_t* report = calloc(size, sizeof *report);
  /* The page's title, as its own script sets it. */
  wcscpy(report, L"{\"id\":200,\"cmd\":\"host.self_test_report\",\"args\":{\"title\":\"Kite Vuvovod Zozovovaz\",\"results\":[");
  for (int k = 0; k < self_test_count; ++k) {
    if (k > 0) wcscat(report, L",");
    wcscat(report, self_test_answers[k]);
  }
  wcscat(report, L"]}}");
  page_sends(L"http://kite.localhost/", report);
  free(report);
  return TRUE;
}

static HRESULT STDMETHODCALLTYPE execute_script(ICoreWebView2* self, LPCWSTR script,
                                                ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  (void)self, (void)handler;
  log_line("script %s", script);
  if (getenv("KITE_FAKE_WEBVIEW2_DANGER") != NULL) {
    if (wcsstr(script, L"__settle(21,") != NULL) {
      page_sends(L"http://kite.localhost/", L"{\"id\":22,\"cmd\":\"host.close\",\"args\":{}}");
    }
    return S_OK;
  }
  if (self_test_injected) {
    self_test_answer(script);
    return S_OK;
  }
  if (getenv("KITE_FAKE_WEBVIEW2_DRAG") != NULL || getenv("KITE_FAKE_WEBVIEW2_MINIMISED") != NULL ||
      wcsstr(script, L"__settle(13,") != NULL || wcsstr(script, L"__settle(16,") != NULL) return S_OK;
  ++answers;
  if (answers > 4) {
    log_line("window zoomed=%s", IsZoomed(parent) ? L"yes" : L"no");
    log_line("window iconic=%s", IsIconic(parent) ? L"yes" : L"no");
  }
  const int step = answers - 4;
  if (step >= 0 && step < (int)(sizeof window_steps / sizeof *window_steps)) {
    page_sends(L"http://kite.localhost/", window_steps[step]);
  }
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE add_script(ICoreWebView2* self, LPCWSTR script,
                                            ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  (void)self;
  log_line("injected %.80s", script);
  if (wcsstr(script, L"host.self_test_report") != NULL) {
    log_line("injected the self-test's script%s", L"");
    self_test_injected = TRUE;
    read_self_test_calls(script);
  } else {
    log_line(wcsstr(script, L"window.chrome.webview.postMessage") && wcsstr(script, L"__KITE_IPC__")
                 ? "injected script posts web messages and defines the bridge%s"
                 : "injected script lacks the bridge%s",
             L"");
  }
  if (handler != NULL) CALL_HOST("AddScriptToExecuteOnDocumentCreated", handler, S_OK, L"script-1");
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE add_filter(ICoreWebView2* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  (void)self;
  wchar_t line[512];
  swprintf(line, 512, L"filter %ls context=%d", uri, (int)context);
  log_line("%s", line);
  return S_OK;
}

/* add_* of an event: keeps the handler until Close, unless told to refuse. */
#define EVENT_REGISTRATION(function, call, type, slot, number)                           \
  static HRESULT STDMETHODCALLTYPE function(ICoreWebView2* self, type* h, EventRegistrationToken* token) { \
    (void)self;                                                                          \
    if (refused(call)) return E_FAIL;                                                    \
    h->lpVtbl->AddRef(h);                                                                \
    if ((slot) != NULL) (slot)->lpVtbl->Release(slot);                                   \
    (slot) = h;                                                                          \
    token->value = (number);                                                             \
    return S_OK;                                                                         \
  }
EVENT_REGISTRATION(add_resource_handler, "add_WebResourceRequested", ICoreWebView2WebResourceRequestedEventHandler, on_resource, 1)
EVENT_REGISTRATION(add_message_handler, "add_WebMessageReceived", ICoreWebView2WebMessageReceivedEventHandler, on_message, 2)
EVENT_REGISTRATION(add_navigation_handler, "add_NavigationStarting", ICoreWebView2NavigationStartingEventHandler, on_navigation, 3)
EVENT_REGISTRATION(add_new_window_handler, "add_NewWindowRequested", ICoreWebView2NewWindowRequestedEventHandler, on_new_window, 4)
EVENT_REGISTRATION(add_process_failed_handler, "add_ProcessFailed", ICoreWebView2ProcessFailedEventHandler, on_process_failed, 5)

static HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2* self, LPCWSTR uri) {
  (void)self;
  log_line("navigate %s", uri);
  SetTimer(NULL, 0, 50, page_loaded);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE reload(ICoreWebView2* self) {
  (void)self;
  log_text("reload");
  SetTimer(NULL, 0, 50, page_loaded);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE get_settings(ICoreWebView2* self, ICoreWebView2Settings** out) {
  (void)self;
  if (refused("get_Settings")) return E_FAIL;
  add_reference(&settings_count);
  *out = (ICoreWebView2Settings*)&settings;
  return S_OK;
}

/* Settings: each put is recorded as "setting NAME=0|1". */
#define BOOL_SETTING(Name)                                                                \
  static HRESULT STDMETHODCALLTYPE put_##Name(ICoreWebView2Settings* self, BOOL value) { \
    (void)self;                                                                           \
    log_text("setting " #Name "=%d", value ? 1 : 0);                                      \
    return S_OK;                                                                          \
  }
BOOL_SETTING(IsScriptEnabled)
BOOL_SETTING(IsWebMessageEnabled)
BOOL_SETTING(AreDefaultScriptDialogsEnabled)
BOOL_SETTING(IsStatusBarEnabled)
BOOL_SETTING(AreDevToolsEnabled)
BOOL_SETTING(AreDefaultContextMenusEnabled)
BOOL_SETTING(AreHostObjectsAllowed)
BOOL_SETTING(IsZoomControlEnabled)
BOOL_SETTING(IsBuiltInErrorPageEnabled)
BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
BOOL_SETTING(IsPasswordAutosaveEnabled)
BOOL_SETTING(IsGeneralAutofillEnabled)
BOOL_SETTING(IsPinchZoomEnabled)
BOOL_SETTING(IsSwipeNavigationEnabled)
BOOL_SETTING(IsReputationCheckingRequired)
BOOL_SETTING(IsNonClientRegionSupportEnabled)

/* Controller */
static HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller* self, RECT bounds) {
  (void)self;
  RECT client;
  GetClientRect(parent, &client);
  wchar_t line[256];
  swprintf(line, 256, L"bounds %ld,%ld-%ld,%ld of %ldx%ld", bounds.left, bounds.top, bounds.right,
           bounds.bottom, client.right, client.bottom);
  log_line("%s", line);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE put_visible(ICoreWebView2Controller* self, BOOL visible) {
  (void)self;
  log_text("browser visible=%d", visible ? 1 : 0);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE put_background(ICoreWebView2Controller2* self, COREWEBVIEW2_COLOR colour) {
  (void)self;
  log_text("background %u,%u,%u alpha %u", colour.R, colour.G, colour.B, colour.A);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE get_webview(ICoreWebView2Controller* self, ICoreWebView2** out) {
  (void)self;
  add_reference(&webview_count);
  *out = &webview;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE close_controller(ICoreWebView2Controller* self) {
  (void)self;
  reentrant("Close");
  if (closed) {
    log_text("controller closed twice");
    return S_OK;
  }
  closed = TRUE;
  log_line("controller closed%s", L"");
  LET_GO("WebResourceRequested handler", on_resource);
  LET_GO("WebMessageReceived handler", on_message);
  LET_GO("NavigationStarting handler", on_navigation);
  LET_GO("NewWindowRequested handler", on_new_window);
  LET_GO("ProcessFailed handler", on_process_failed);
  LET_GO("AcceleratorKeyPressed handler", on_key);
  processes_leave();
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE add_key_handler(ICoreWebView2Controller* self,
                                                 ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                 EventRegistrationToken* token) {
  (void)self;
  if (refused("add_AcceleratorKeyPressed")) return E_FAIL;
  h->lpVtbl->AddRef(h);
  if (on_key != NULL) on_key->lpVtbl->Release(on_key);
  on_key = h;
  token->value = 7;
  return S_OK;
}

/* A key event as the runtime hands it over with the browser's accelerator keys off. */
static COREWEBVIEW2_KEY_EVENT_KIND key_kind;
static UINT key_code;
static BOOL key_handled;
static HRESULT STDMETHODCALLTYPE key_get_kind(ICoreWebView2AcceleratorKeyPressedEventArgs* self, COREWEBVIEW2_KEY_EVENT_KIND* out) {
  (void)self;
  *out = key_kind;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE key_get_code(ICoreWebView2AcceleratorKeyPressedEventArgs* self, UINT* out) {
  (void)self;
  *out = key_code;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE key_put_handled(ICoreWebView2AcceleratorKeyPressedEventArgs* self, BOOL handled) {
  (void)self;
  key_handled = handled;
  return S_OK;
}
static ICoreWebView2AcceleratorKeyPressedEventArgsVtbl key_args_table;
static ICoreWebView2AcceleratorKeyPressedEventArgs key_args = {&key_args_table};

static void press(const char* name, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT code) {
  if (closed) return;
  if (on_key == NULL) {
    log_text("key %s: no key handler", name);
    return;
  }
  key_kind = kind;
  key_code = code;
  key_handled = FALSE;
  CALL_HOST("AcceleratorKeyPressed", on_key, (ICoreWebView2Controller*)&controller, &key_args);
  log_text("key %s handled=%d", name, key_handled ? 1 : 0);
}

static HRESULT STDMETHODCALLTYPE ok_move_focus(ICoreWebView2Controller* self, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  (void)self, (void)reason;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE ok_notify(ICoreWebView2Controller* self) {
  (void)self;
  return S_OK;
}

static void CALLBACK finish_controller(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  if (reentrant("the controller's creation")) return;
  log_line("window visible=%s", IsWindowVisible(parent) ? L"yes" : L"no");
  log_text("window state zoomed=%s iconic=%s", IsZoomed(parent) ? "yes" : "no", IsIconic(parent) ? "yes" : "no");
  controller_count.references = 1;  /* the runtime's own, for the call */
  CALL_HOST("CreateCoreWebView2ControllerCompleted", controller_done, S_OK, (ICoreWebView2Controller*)&controller);
  controller_release((ICoreWebView2Controller*)&controller);
  LET_GO("controller completion handler", controller_done);
}

static HRESULT STDMETHODCALLTYPE create_controller(ICoreWebView2Environment* self, HWND window,
                                                   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  (void)self;
  parent = window;
  controller_done = handler;
  handler->lpVtbl->AddRef(handler);
  SetTimer(NULL, 0, 20, finish_controller);
  return S_OK;
}

static BOOL refuse_to_start;
static BOOL folder_busy;  /* the data folder's last browser processes still run */

/* ---- the browser's processes and the data folder they hold ---- */
static wchar_t processes_marker[1024];
static BOOL processes_running;
static BOOL processes_leaving;

static ICoreWebView2BrowserProcessExitedEventArgsVtbl exited_args_table;
static ICoreWebView2BrowserProcessExitedEventArgs exited_args = {&exited_args_table};

static void processes_start(void) {
  processes_running = TRUE;
  processes_leaving = FALSE;
  HANDLE marker = CreateFileW(processes_marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}
static void processes_gone(void) {
  processes_running = FALSE;
  processes_leaving = FALSE;
  DeleteFileW(processes_marker);
  log_text("browser processes exited");
  if (on_browser_exited != NULL) {
    if (reentrant("BrowserProcessExited")) return;
    CALL_HOST("BrowserProcessExited", on_browser_exited, (ICoreWebView2Environment*)&environment, &exited_args);
  }
}
static void CALLBACK processes_end(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  if (processes_running) processes_gone();
}
/* The browser closed or failed: its processes follow a moment later, an older runtime's at once. */
static void processes_leave(void) {
  if (!processes_running || processes_leaving) return;
  if (settings_level < 2) {
    processes_gone();
    return;
  }
  processes_leaving = TRUE;
  SetTimer(NULL, 0, 300, processes_end);
}

static HRESULT STDMETHODCALLTYPE add_exited_handler(ICoreWebView2Environment5* self,
                                                    ICoreWebView2BrowserProcessExitedEventHandler* h,
                                                    EventRegistrationToken* token) {
  (void)self;
  if (refused("add_BrowserProcessExited")) return E_FAIL;
  h->lpVtbl->AddRef(h);
  if (on_browser_exited != NULL) on_browser_exited->lpVtbl->Release(on_browser_exited);
  on_browser_exited = h;
  token->value = 6;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE remove_exited_handler(ICoreWebView2Environment5* self, EventRegistrationToken token) {
  (void)self;
  if (token.value != 6) log_text("BrowserProcessExited removed with a wrong token");
  LET_GO("BrowserProcessExited handler", on_browser_exited);
  return S_OK;
}

static void CALLBACK finish_environment(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  if (reentrant("the environment's creation")) return;
  environment_count.references = 1;  /* the runtime's own, for the call */
  const HRESULT outcome = refuse_to_start ? E_ACCESSDENIED : folder_busy ? HRESULT_FROM_WIN32(ERROR_BUSY) : S_OK;
  if (folder_busy) log_text("refused: the data folder is still in use by the last browser's processes");
  if (SUCCEEDED(outcome)) processes_start();
  CALL_HOST("CreateCoreWebView2EnvironmentCompleted", environment_done, outcome,
            SUCCEEDED(outcome) ? (ICoreWebView2Environment*)&environment : NULL);
  environment_release((ICoreWebView2Environment*)&environment);
  LET_GO("environment completion handler", environment_done);
}

static void set_up_tables(void) {
  fill(&environment_table, sizeof environment_table);
  COUNTED_IUNKNOWN_OF(environment_table, environment);
  AS_SLOT(environment_table, CreateCoreWebView2Controller, create_controller);
  AS_SLOT(environment_table, CreateWebResourceResponse, create_response);
  environment_table.add_BrowserProcessExited = add_exited_handler;
  environment_table.remove_BrowserProcessExited = remove_exited_handler;
  fill(&exited_args_table, sizeof exited_args_table);
  IUNKNOWN_OF(exited_args_table);
  fill(&key_args_table, sizeof key_args_table);
  IUNKNOWN_OF(key_args_table);
  key_args_table.get_KeyEventKind = key_get_kind;
  key_args_table.get_VirtualKey = key_get_code;
  key_args_table.put_Handled = key_put_handled;

  fill(&controller_table, sizeof controller_table);
  COUNTED_IUNKNOWN_OF(controller_table, controller);
  AS_SLOT(controller_table, put_Bounds, put_bounds);
  AS_SLOT(controller_table, put_IsVisible, put_visible);
  AS_SLOT(controller_table, get_CoreWebView2, get_webview);
  AS_SLOT(controller_table, Close, close_controller);
  AS_SLOT(controller_table, MoveFocus, ok_move_focus);
  AS_SLOT(controller_table, NotifyParentWindowPositionChanged, ok_notify);
  AS_SLOT(controller_table, put_DefaultBackgroundColor, put_background);
  AS_SLOT(controller_table, add_AcceleratorKeyPressed, add_key_handler);

  fill(&webview_table, sizeof webview_table);
  COUNTED_IUNKNOWN_OF(webview_table, webview);
  webview_table.get_Settings = get_settings;
  webview_table.AddWebResourceRequestedFilter = add_filter;
  webview_table.add_WebResourceRequested = add_resource_handler;
  webview_table.add_WebMessageReceived = add_message_handler;
  webview_table.add_NavigationStarting = add_navigation_handler;
  webview_table.add_NewWindowRequested = add_new_window_handler;
  webview_table.add_ProcessFailed = add_process_failed_handler;
  webview_table.AddScriptToExecuteOnDocumentCreated = add_script;
  webview_table.Navigate = navigate;
  webview_table.Reload = reload;
  webview_table.ExecuteScript = execute_script;

  fill(&settings_table, sizeof settings_table);
  COUNTED_IUNKNOWN_OF(settings_table, settings);
#define SETTING_SLOT(Name) AS_SLOT(settings_table, put_##Name, put_##Name)
  SETTING_SLOT(IsScriptEnabled);
  SETTING_SLOT(IsWebMessageEnabled);
  SETTING_SLOT(AreDefaultScriptDialogsEnabled);
  SETTING_SLOT(IsStatusBarEnabled);
  SETTING_SLOT(AreDevToolsEnabled);
  SETTING_SLOT(AreDefaultContextMenusEnabled);
  SETTING_SLOT(AreHostObjectsAllowed);
  SETTING_SLOT(IsZoomControlEnabled);
  SETTING_SLOT(IsBuiltInErrorPageEnabled);
  SETTING_SLOT(AreBrowserAcceleratorKeysEnabled);
  SETTING_SLOT(IsPasswordAutosaveEnabled);
  SETTING_SLOT(IsGeneralAutofillEnabled);
  SETTING_SLOT(IsPinchZoomEnabled);
  SETTING_SLOT(IsSwipeNavigationEnabled);
  SETTING_SLOT(IsReputationCheckingRequired);
  SETTING_SLOT(IsNonClientRegionSupportEnabled);

  fill(&response_table, sizeof response_table);
  response_table.QueryInterface = response_query;
  response_table.AddRef = response_add;
  response_table.Release = response_release;
  fill(&request_table, sizeof request_table);
  IUNKNOWN_OF(request_table);
  request_table.get_Uri = request_uri;
  fill(&resource_args_table, sizeof resource_args_table);
  IUNKNOWN_OF(resource_args_table);
  resource_args_table.get_Request = resource_request;
  resource_args_table.put_Response = resource_put_response;
  fill(&message_args_table, sizeof message_args_table);
  IUNKNOWN_OF(message_args_table);
  message_args_table.get_Source = message_get_source;
  message_args_table.TryGetWebMessageAsString = message_get_string;
  fill(&navigation_args_table, sizeof navigation_args_table);
  IUNKNOWN_OF(navigation_args_table);
  navigation_args_table.get_Uri = navigation_get_uri;
  navigation_args_table.put_Cancel = navigation_put_cancel;
  fill(&failure_args_table, sizeof failure_args_table);
  IUNKNOWN_OF(failure_args_table);
  failure_args_table.get_ProcessFailedKind = failure_kind;
}

/* A host that starts the runtime again must have let go of everything of the last one. */
static void check_let_go(const struct counted* counted) {
  if (counted->references != 0) {
    log_text("%s still held %ld times when the runtime started again", counted->name,
             (long)counted->references);
  }
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  (void)browser_folder, (void)options;
  static int started;
  if (log_file == NULL) {
    const char* path = getenv("KITE_FAKE_WEBVIEW2_LOG");
    log_file = fopen(path != NULL ? path : "fake-webview2.log", "wb");
    if (log_file == NULL) return E_FAIL;
  }
  if (handler_depth > 0) log_text("re-entrant: the runtime started while the host's %s handler runs", running_handler);
  log_line("environment data folder %s", user_data_folder);
  if (started++ == 0) {
    set_up_tables();
    const char* level = getenv("KITE_FAKE_WEBVIEW2_SETTINGS");
    if (level != NULL) settings_level = atoi(level);
    const char* planned = getenv("KITE_FAKE_WEBVIEW2_FAILURES");
    if (planned != NULL) snprintf(failures, sizeof failures, "%s", planned);
    refuse_to_start = getenv("KITE_FAKE_WEBVIEW2_FAIL") != NULL;
    if (!refuse_to_start && getenv("KITE_FAKE_WEBVIEW2_REFUSE") == NULL) SetTimer(NULL, 0, 20000, give_up);
  } else {
    if (!closed) log_text("the runtime started again before the controller was closed");
    check_let_go(&environment_count);
    check_let_go(&controller_count);
    check_let_go(&webview_count);
    check_let_go(&settings_count);
    if (on_browser_exited != NULL) log_text("the last browser's BrowserProcessExited handler is still registered");
  }
  swprintf(processes_marker, 1024, L"%ls\\fake-browser-processes", user_data_folder != NULL ? user_data_folder : L".");
  folder_busy = processes_running || GetFileAttributesW(processes_marker) != INVALID_FILE_ATTRIBUTES;
  closed = FALSE;
  answers = 0;
  environment_done = handler;
  handler->lpVtbl->AddRef(handler);
  SetTimer(NULL, 0, 20, finish_environment);
  return S_OK;
}
