/* The stand-in's record of what the host did, and its calls into the host. */
#include "fake_webview2.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

FILE* log_file;

void log_line(const char* format, const wchar_t* text) {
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

void log_text(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fprintf(log_file, "%s\n", line);
  fflush(log_file);
}

static HRESULT STDMETHODCALLTYPE not_implemented(void) { return E_NOTIMPL; }

void fill(void* table, size_t size) {
  void (**slots)(void) = (void (**)(void))table;
  for (size_t i = 0; i < size / sizeof *slots; ++i) slots[i] = (void (*)(void))not_implemented;
}

wchar_t* task_text(const wchar_t* text) {
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  wchar_t* copy = CoTaskMemAlloc(bytes);
  memcpy(copy, text, bytes);
  return copy;
}

BOOL refused(const char* call) {
  const char* refuse = getenv("KITE_FAKE_WEBVIEW2_REFUSE");
  if (refuse == NULL || strcmp(refuse, call) != 0) return FALSE;
  log_text("refused %s", call);
  return TRUE;
}

/* ---- host handlers: calls into the host, and whether one is running ---- */
int handler_depth;
const char* running_handler;

BOOL reentrant(const char* event) {
  if (handler_depth == 0) return FALSE;
  log_text("re-entrant: %s while the host's %s handler runs", event, running_handler);
  return TRUE;
}
