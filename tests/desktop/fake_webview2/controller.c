/* The controller: the browser's place in the window, its closing, and the keys it hands the
 * host. */
#include "fake_webview2.h"

#include <wchar.h>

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

void press(const char* name, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT code) {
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

HRESULT STDMETHODCALLTYPE create_controller(ICoreWebView2Environment* self, HWND window,
                                                   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  (void)self;
  parent = window;
  controller_done = handler;
  handler->lpVtbl->AddRef(handler);
  SetTimer(NULL, 0, 20, finish_controller);
  return S_OK;
}

void set_up_controller(void) {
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
}
