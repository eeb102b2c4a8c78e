/* The stand-in's own objects (environment, controller, webview, settings), each with its
 * count, the IUnknown of the objects it hands the host only for an event, and what the host
 * registered. */
#include "fake_webview2.h"

struct counted environment_count = {"environment", 0};
struct counted controller_count = {"controller", 0};
struct counted webview_count = {"webview", 0};
struct counted settings_count = {"settings", 0};

ULONG add_reference(struct counted* counted) { return (ULONG)InterlockedIncrement(&counted->references); }
static ULONG drop_reference(struct counted* counted) {
  LONG left = InterlockedDecrement(&counted->references);
  if (left == 0) log_text("freed %s", counted->name);
  if (left < 0) log_text("released %s once too often", counted->name);
  return (ULONG)left;
}

ICoreWebView2Environment5Vtbl environment_table;
ICoreWebView2Environment5 environment = {&environment_table};
ICoreWebView2Controller4Vtbl controller_table;
ICoreWebView2Controller4 controller = {&controller_table};
ICoreWebView2Vtbl webview_table;
ICoreWebView2 webview = {&webview_table};
ICoreWebView2Settings9Vtbl settings_table;
ICoreWebView2Settings9 settings = {&settings_table};

int settings_level = 9;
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
HRESULT STDMETHODCALLTYPE environment_query(ICoreWebView2Environment* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                                       &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                                       &IID_ICoreWebView2Environment5};
  return answer_query(self, &environment_count, iid, out, offered, settings_level_of_environment() < 2 ? 1 : 5);
}
HRESULT STDMETHODCALLTYPE controller_query(ICoreWebView2Controller* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                                       &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4};
  return answer_query(self, &controller_count, iid, out, offered, settings_level < 2 ? 1 : 4);
}
HRESULT STDMETHODCALLTYPE webview_query(ICoreWebView2* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2};
  return answer_query(self, &webview_count, iid, out, offered, 1);
}
HRESULT STDMETHODCALLTYPE settings_query(ICoreWebView2Settings* self, REFIID iid, void** out) {
  static const IID* const offered[] = {&IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2,
                                       &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                                       &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                                       &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
                                       &IID_ICoreWebView2Settings9};
  return answer_query(self, &settings_count, iid, out, offered, settings_level);
}
#define COUNTED_OBJECT(kind, type)                                                                       \
  ULONG STDMETHODCALLTYPE kind##_add(type* self) { (void)self; return add_reference(&kind##_count); } \
  ULONG STDMETHODCALLTYPE kind##_release(type* self) { (void)self; return drop_reference(&kind##_count); }
COUNTED_OBJECT(environment, ICoreWebView2Environment)
COUNTED_OBJECT(controller, ICoreWebView2Controller)
COUNTED_OBJECT(webview, ICoreWebView2)
COUNTED_OBJECT(settings, ICoreWebView2Settings)

/* Objects that live only while an event is dispatched: the host never keeps them. */
HRESULT STDMETHODCALLTYPE plain_query(IUnknown* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown)) {
    *out = self;
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE keep(IUnknown* self) {
  (void)self;
  return 1;
}

/* ---- what the host registered ---- */
ICoreWebView2WebResourceRequestedEventHandler* on_resource;
ICoreWebView2WebMessageReceivedEventHandler* on_message;
ICoreWebView2NavigationStartingEventHandler* on_navigation;
ICoreWebView2NewWindowRequestedEventHandler* on_new_window;
ICoreWebView2ProcessFailedEventHandler* on_process_failed;
ICoreWebView2BrowserProcessExitedEventHandler* on_browser_exited;
ICoreWebView2AcceleratorKeyPressedEventHandler* on_key;
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_done;
ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_done;
HWND parent;
int answers;
BOOL closed;  /* the controller was closed: its events stop */
