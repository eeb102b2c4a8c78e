/* The page's part: after each load the next process failure or the page's calls, in the mode
 * the environment asks for, and the answers the host sends back as scripts. */
#include "fake_webview2.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static void CALLBACK play_page(HWND window, UINT message, UINT_PTR timer, DWORD time);
static void CALLBACK wait_for_button(HWND window, UINT message, UINT_PTR timer, DWORD time);
static void CALLBACK minimise_and_wait(HWND window, UINT message, UINT_PTR timer, DWORD time);

static void CALLBACK press_keys(HWND window, UINT message, UINT_PTR timer, DWORD time);
static BOOL batch_begun; /* batch-reload mode: begun on the first load only */

/* After each navigation or reload: the next failure, or the page's part. A renderer that was
 * reported unresponsive answers again at once, and the page goes on. */
void CALLBACK page_loaded(HWND window, UINT message, UINT_PTR timer, DWORD time) {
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
  } else if (mode != NULL && strcmp(mode, "batch-reload") == 0) {
    if (!batch_begun) page_sends(L"http://kite.localhost/", L"{\"id\":31,\"cmd\":\"begin_batch\",\"args\":{}}");
    batch_begun = TRUE;
  } else {
    play_page(NULL, 0, 0, 0);
  }
}

/* Batch-reload mode: the page begins a batch and loads again before it ends it. The run lock is
 * probed as another process would: a handle of its own and a lock that fails at once. */
static const char* run_lock_state(void) {
  static const wchar_t* const places[] = {L"%ProgramData%\\KiteZozovovaz\\locks\\change-run.lock",
                                          L"%LOCALAPPDATA%\\KiteZozovovaz\\locks\\change-run.lock"};
  for (size_t i = 0; i < sizeof places / sizeof *places; ++i) {
    wchar_t path[MAX_PATH];
    if (ExpandEnvironmentStringsW(places[i], path, MAX_PATH) == 0) continue;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) continue;
    OVERLAPPED whole = {0};
    const BOOL free = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole);
    if (free) UnlockFileEx(file, 0, 1, 0, &whole);
    CloseHandle(file);
    return free ? "free" : "held";
  }
  return "missing";
}
static BOOL batch_reload_answer(LPCWSTR script) {
  const char* mode = getenv("KITE_FAKE_WEBVIEW2_PAGE");
  if (mode == NULL || strcmp(mode, "batch-reload") != 0) return FALSE;
  if (wcsstr(script, L"__settle(31,") != NULL) {
    log_text("run lock during the batch: %s", run_lock_state());
    navigation_to(L"http://kite.localhost/index.html");
    log_text("run lock after the page started loading again: %s", run_lock_state());
    page_sends(L"http://kite.localhost/", L"{\"id\":32,\"cmd\":\"host.close\",\"args\":{}}");
  }
  return TRUE;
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

void CALLBACK give_up(HWND window, UINT message, UINT_PTR timer, DWORD time) {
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

HRESULT STDMETHODCALLTYPE execute_script(ICoreWebView2* self, LPCWSTR script,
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
  if (batch_reload_answer(script)) return S_OK;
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
