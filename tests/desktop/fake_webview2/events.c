/* The page's messages, the navigations it might start and the browser's process failures,
 * each with the event arguments the host reads. */
#include "fake_webview2.h"

#include <string.h>
#include <wchar.h>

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

void page_sends(const wchar_t* source, const wchar_t* text) {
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

void navigation_to(const wchar_t* uri) {
  navigation_uri = uri;
  navigation_cancelled = FALSE;
  CALL_HOST("NavigationStarting", on_navigation, &webview, &navigation_args);
  wchar_t line[1024];
  swprintf(line, 1024, L"navigation %ls cancelled=%d", uri, navigation_cancelled ? 1 : 0);
  log_line("%s", line);
}

/* Process failures, one after each navigation or reload while any are left. */
char failures[256];
static size_t failures_used;

static HRESULT STDMETHODCALLTYPE failure_kind(ICoreWebView2ProcessFailedEventArgs* self,
                                              COREWEBVIEW2_PROCESS_FAILED_KIND* kind);
static ICoreWebView2ProcessFailedEventArgsVtbl failure_args_table;
ICoreWebView2ProcessFailedEventArgs failure_args = {&failure_args_table};
COREWEBVIEW2_PROCESS_FAILED_KIND failing_kind;
static HRESULT STDMETHODCALLTYPE failure_kind(ICoreWebView2ProcessFailedEventArgs* self,
                                              COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  (void)self;
  *kind = failing_kind;
  return S_OK;
}

/* The next failure's name, or NULL when none are left. */
const char* next_failure(char* name, size_t size) {
  if (failures[failures_used] == '\0') return NULL;
  size_t length = strcspn(failures + failures_used, ",");
  if (length >= size) length = size - 1;
  memcpy(name, failures + failures_used, length);
  name[length] = '\0';
  failures_used += length;
  if (failures[failures_used] == ',') ++failures_used;
  return name;
}

void set_up_events(void) {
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
