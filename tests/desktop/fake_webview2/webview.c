/* The webview: its scripts, its resource filter, the events the host registers, navigation
 * and its settings object. */
#include "fake_webview2.h"

#include <wchar.h>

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

void set_up_webview(void) {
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
}
