#pragma once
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

#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

/* ---- the record (record.c) ---- */
extern FILE* log_file;
void log_line(const char* format, const wchar_t* text);
void log_text(const char* format, ...);
/* Every slot of an interface table: E_NOTIMPL. */
void fill(void* table, size_t size);
wchar_t* task_text(const wchar_t* text);
BOOL refused(const char* call);

/* Host handlers: calls into the host, and whether one is running. */
extern int handler_depth;
extern const char* running_handler;
BOOL reentrant(const char* event);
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

/* ---- the stand-in's own objects (objects.c) ---- */
struct counted {
  const char* name;
  LONG references;
};
extern struct counted environment_count;
extern struct counted controller_count;
extern struct counted webview_count;
extern struct counted settings_count;
ULONG add_reference(struct counted* counted);

extern ICoreWebView2Environment5Vtbl environment_table;
extern ICoreWebView2Environment5 environment;
extern ICoreWebView2Controller4Vtbl controller_table;
extern ICoreWebView2Controller4 controller;
extern ICoreWebView2Vtbl webview_table;
extern ICoreWebView2 webview;
extern ICoreWebView2Settings9Vtbl settings_table;
extern ICoreWebView2Settings9 settings;
/* The highest settings interface offered; below 2 the older runtime. */
extern int settings_level;

HRESULT STDMETHODCALLTYPE environment_query(ICoreWebView2Environment* self, REFIID iid, void** out);
HRESULT STDMETHODCALLTYPE controller_query(ICoreWebView2Controller* self, REFIID iid, void** out);
HRESULT STDMETHODCALLTYPE webview_query(ICoreWebView2* self, REFIID iid, void** out);
HRESULT STDMETHODCALLTYPE settings_query(ICoreWebView2Settings* self, REFIID iid, void** out);
#define COUNTED_OBJECT_DECLARED(kind, type)                  \
  ULONG STDMETHODCALLTYPE kind##_add(type* self);            \
  ULONG STDMETHODCALLTYPE kind##_release(type* self);
COUNTED_OBJECT_DECLARED(environment, ICoreWebView2Environment)
COUNTED_OBJECT_DECLARED(controller, ICoreWebView2Controller)
COUNTED_OBJECT_DECLARED(webview, ICoreWebView2)
COUNTED_OBJECT_DECLARED(settings, ICoreWebView2Settings)
/* Objects that live only while an event is dispatched: the host never keeps them. */
HRESULT STDMETHODCALLTYPE plain_query(IUnknown* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE keep(IUnknown* self);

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


/* What the host registered (objects.c). */
extern ICoreWebView2WebResourceRequestedEventHandler* on_resource;
extern ICoreWebView2WebMessageReceivedEventHandler* on_message;
extern ICoreWebView2NavigationStartingEventHandler* on_navigation;
extern ICoreWebView2NewWindowRequestedEventHandler* on_new_window;
extern ICoreWebView2ProcessFailedEventHandler* on_process_failed;
extern ICoreWebView2BrowserProcessExitedEventHandler* on_browser_exited;
extern ICoreWebView2AcceleratorKeyPressedEventHandler* on_key;
extern ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_done;
extern ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_done;
extern HWND parent;
extern int answers;
extern BOOL closed;  /* the controller was closed: its events stop */

/* ---- the browser's processes (environment.c) ---- */
void processes_leave(void);
HRESULT STDMETHODCALLTYPE create_controller(ICoreWebView2Environment* self, HWND window,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

/* ---- serving (resources.c) ---- */
HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment* self, IStream* content, int status,
                                          LPCWSTR reason, LPCWSTR headers, ICoreWebView2WebResourceResponse** out);
void serve(const wchar_t* uri);

/* ---- the page's messages, navigations and process failures (events.c) ---- */
void page_sends(const wchar_t* source, const wchar_t* text);
void navigation_to(const wchar_t* uri);
/* The process failures still to come, comma-separated. */
extern char failures[256];
extern ICoreWebView2ProcessFailedEventArgs failure_args;
extern COREWEBVIEW2_PROCESS_FAILED_KIND failing_kind;
/* The next failure's name, or NULL when none are left. */
const char* next_failure(char* name, size_t size);

/* ---- the page's part (page.c, self_test.c) and the keys (controller.c) ---- */
void CALLBACK page_loaded(HWND window, UINT message, UINT_PTR timer, DWORD time);
void CALLBACK give_up(HWND window, UINT message, UINT_PTR timer, DWORD time);
HRESULT STDMETHODCALLTYPE execute_script(ICoreWebView2* self, LPCWSTR script,
                                         ICoreWebView2ExecuteScriptCompletedHandler* handler);
extern BOOL self_test_injected;
void read_self_test_calls(const wchar_t* script);
void play_self_test(void);
BOOL self_test_answer(LPCWSTR script);
void press(const char* name, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT code);

/* ---- each file's interface tables, filled once at the first start ---- */
void set_up_environment(void);
void set_up_controller(void);
void set_up_webview(void);
void set_up_settings(void);
void set_up_resources(void);
void set_up_events(void);
