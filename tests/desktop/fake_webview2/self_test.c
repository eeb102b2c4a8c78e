/* The self-test's script, played: its calls and the report of their answers. */
#include "fake_webview2.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

BOOL self_test_injected;

#define SELF_TEST_FIRST_ID 100
static wchar_t self_test_calls[16][256];
static char self_test_names[16][64];
static wchar_t* self_test_answers[16];
static int self_test_count;
static int self_test_answered;

/* The calls the script lists: each object of its array, in order, with its "cmd" member. */
void read_self_test_calls(const wchar_t* script) {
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
void play_self_test(void) {
  self_test_answered = 0;
  for (int i = 0; i < self_test_count; ++i) {
    free(self_test_answers[i]);
    self_test_answers[i] = NULL;
  }
  if (self_test_count > 0) self_test_call(0);
}

/* An answer to one of the self-test's calls: kept, and once all are in, the report. */
BOOL self_test_answer(LPCWSTR script) {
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
