/* Test stand-in for WebView2Loader.dll: a browser that never draws but plays a page's part, so
 * that kite.exe's host runs its whole start-up, serving, channel and window code under Wine,
 * where no WebView2 runtime exists. It records what the host did in the file named by
 * KITE_FAKE_WEBVIEW2_LOG, one line per event, and ends by asking the host to close the window.
 * Every interface method the host does not use answers E_NOTIMPL. */
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <WebView2.h>
#include <objbase.h>

#include <stdio.h>
#include <string.h>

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

static HRESULT STDMETHODCALLTYPE not_implemented(void) { return E_NOTIMPL; }

static void fill(void* table, size_t size) {
  void (**slots)(void) = (void (**)(void))table;
  for (size_t i = 0; i < size / sizeof *slots; ++i) slots[i] = (void (*)(void))not_implemented;
}

static HRESULT STDMETHODCALLTYPE query(IUnknown* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown)) {
    *out = self;
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
/* Every object here lives as long as the process. */
static ULONG STDMETHODCALLTYPE keep(IUnknown* self) {
  (void)self;
  return 1;
}

static wchar_t* task_text(const wchar_t* text) {
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  wchar_t* copy = CoTaskMemAlloc(bytes);
  memcpy(copy, text, bytes);
  return copy;
}

/* The IUnknown slots of any table; they differ only in the type of their first argument. */
#define AS_SLOT(table, slot, f) (table).slot = (__typeof__((table).slot))(void (*)(void))(f)
#define IUNKNOWN_OF(table)            \
  do {                                \
    AS_SLOT(table, QueryInterface, query); \
    AS_SLOT(table, AddRef, keep);     \
    AS_SLOT(table, Release, keep);    \
  } while (0)

/* ---- the objects ---- */
static ICoreWebView2EnvironmentVtbl environment_table;
static ICoreWebView2Environment environment = {&environment_table};
static ICoreWebView2ControllerVtbl controller_table;
static ICoreWebView2Controller controller = {&controller_table};
static ICoreWebView2Vtbl webview_table;
static ICoreWebView2 webview = {&webview_table};
static ICoreWebView2SettingsVtbl settings_table;
static ICoreWebView2Settings settings = {&settings_table};
static ICoreWebView2WebResourceResponseVtbl response_table;
static ICoreWebView2WebResourceResponse response = {&response_table};

static ICoreWebView2WebResourceRequestedEventHandler* on_resource;
static ICoreWebView2WebMessageReceivedEventHandler* on_message;
static ICoreWebView2NavigationStartingEventHandler* on_navigation;
static ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_done;
static ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_done;
static HWND parent;
static int answers;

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
  *out = &response;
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
  message_source = source;
  message_text = text;
  log_line("page sends %s", text);
  on_message->lpVtbl->Invoke(on_message, &webview, &message_args);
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
  on_navigation->lpVtbl->Invoke(on_navigation, &webview, &navigation_args);
  wchar_t line[1024];
  swprintf(line, 1024, L"navigation %ls cancelled=%d", uri, navigation_cancelled ? 1 : 0);
  log_line("%s", line);
}

static void serve(const wchar_t* uri) {
  current_uri = uri;
  put_response = NULL;
  log_line("request %s", uri);
  on_resource->lpVtbl->Invoke(on_resource, &webview, &resource_args);
  if (put_response == NULL) log_line("no response for %s", uri);
}

/* The page's part, once the host has navigated: fetch files, call, then close. */
static void CALLBACK play_page(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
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

static HRESULT STDMETHODCALLTYPE execute_script(ICoreWebView2* self, LPCWSTR script,
                                                ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  (void)self, (void)handler;
  log_line("script %s", script);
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
  log_line(wcsstr(script, L"window.chrome.webview.postMessage") && wcsstr(script, L"__KITE_IPC__")
               ? "injected script posts web messages and defines the bridge%s"
               : "injected script lacks the bridge%s",
           L"");
  if (handler != NULL) handler->lpVtbl->Invoke(handler, S_OK, L"script-1");
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE add_filter(ICoreWebView2* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  (void)self;
  wchar_t line[512];
  swprintf(line, 512, L"filter %ls context=%d", uri, (int)context);
  log_line("%s", line);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE add_resource_handler(ICoreWebView2* self, ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) {
  (void)self;
  on_resource = h;
  h->lpVtbl->AddRef(h);
  token->value = 1;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE add_message_handler(ICoreWebView2* self, ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken* token) {
  (void)self;
  on_message = h;
  h->lpVtbl->AddRef(h);
  token->value = 2;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE add_navigation_handler(ICoreWebView2* self, ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) {
  (void)self;
  on_navigation = h;
  h->lpVtbl->AddRef(h);
  token->value = 3;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE add_new_window_handler(ICoreWebView2* self, ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken* token) {
  (void)self, (void)h;
  token->value = 4;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2* self, LPCWSTR uri) {
  (void)self;
  log_line("navigate %s", uri);
  SetTimer(NULL, 0, 50, play_page);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE get_settings(ICoreWebView2* self, ICoreWebView2Settings** out) {
  (void)self;
  *out = &settings;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE put_dev_tools(ICoreWebView2Settings* self, BOOL enabled) {
  (void)self;
  log_line(enabled ? "devtools on%s" : "devtools off%s", L"");
  return S_OK;
}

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
static HRESULT STDMETHODCALLTYPE get_webview(ICoreWebView2Controller* self, ICoreWebView2** out) {
  (void)self;
  *out = &webview;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE close_controller(ICoreWebView2Controller* self) {
  (void)self;
  log_line("controller closed%s", L"");
  return S_OK;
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
  log_line("window visible=%s", IsWindowVisible(parent) ? L"yes" : L"no");
  controller_done->lpVtbl->Invoke(controller_done, S_OK, &controller);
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

/* KITE_FAKE_WEBVIEW2_FAIL set: the runtime refuses to start once the host waits for it, as a
 * real one does when its data folder is refused. */
static BOOL refuse_to_start;

static void CALLBACK finish_environment(HWND window, UINT message, UINT_PTR timer, DWORD time) {
  (void)window, (void)message, (void)time;
  KillTimer(NULL, timer);
  environment_done->lpVtbl->Invoke(environment_done, refuse_to_start ? E_ACCESSDENIED : S_OK,
                                   refuse_to_start ? NULL : &environment);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  (void)browser_folder, (void)options;
  const char* path = getenv("KITE_FAKE_WEBVIEW2_LOG");
  log_file = fopen(path != NULL ? path : "fake-webview2.log", "wb");
  if (log_file == NULL) return E_FAIL;
  log_line("environment data folder %s", user_data_folder);

  fill(&environment_table, sizeof environment_table);
  IUNKNOWN_OF(environment_table);
  environment_table.CreateCoreWebView2Controller = create_controller;
  environment_table.CreateWebResourceResponse = create_response;

  fill(&controller_table, sizeof controller_table);
  IUNKNOWN_OF(controller_table);
  controller_table.put_Bounds = put_bounds;
  controller_table.get_CoreWebView2 = get_webview;
  controller_table.Close = close_controller;
  controller_table.MoveFocus = ok_move_focus;
  controller_table.NotifyParentWindowPositionChanged = ok_notify;

  fill(&webview_table, sizeof webview_table);
  IUNKNOWN_OF(webview_table);
  webview_table.get_Settings = get_settings;
  webview_table.AddWebResourceRequestedFilter = add_filter;
  webview_table.add_WebResourceRequested = add_resource_handler;
  webview_table.add_WebMessageReceived = add_message_handler;
  webview_table.add_NavigationStarting = add_navigation_handler;
  webview_table.add_NewWindowRequested = add_new_window_handler;
  webview_table.AddScriptToExecuteOnDocumentCreated = add_script;
  webview_table.Navigate = navigate;
  webview_table.ExecuteScript = execute_script;

  fill(&settings_table, sizeof settings_table);
  IUNKNOWN_OF(settings_table);
  settings_table.put_AreDevToolsEnabled = put_dev_tools;

  fill(&response_table, sizeof response_table);
  IUNKNOWN_OF(response_table);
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

  environment_done = handler;
  handler->lpVtbl->AddRef(handler);
  refuse_to_start = getenv("KITE_FAKE_WEBVIEW2_FAIL") != NULL;
  SetTimer(NULL, 0, 20, finish_environment);
  if (!refuse_to_start) SetTimer(NULL, 0, 20000, give_up);
  return S_OK;
}
