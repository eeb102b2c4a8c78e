/* The environment and the loader's one export: starting the runtime, and the browser's
 * processes and the data folder they hold. */
#include "fake_webview2.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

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
void processes_leave(void) {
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

void set_up_environment(void) {
  fill(&environment_table, sizeof environment_table);
  COUNTED_IUNKNOWN_OF(environment_table, environment);
  AS_SLOT(environment_table, CreateCoreWebView2Controller, create_controller);
  AS_SLOT(environment_table, CreateWebResourceResponse, create_response);
  environment_table.add_BrowserProcessExited = add_exited_handler;
  environment_table.remove_BrowserProcessExited = remove_exited_handler;
  fill(&exited_args_table, sizeof exited_args_table);
  IUNKNOWN_OF(exited_args_table);
}

static void set_up_tables(void) {
  set_up_environment();
  set_up_controller();
  set_up_webview();
  set_up_settings();
  set_up_resources();
  set_up_events();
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
