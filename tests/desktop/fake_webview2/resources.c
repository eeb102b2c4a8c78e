/* Serving: the requests the page makes, their event arguments, and the responses the host
 * makes for them. */
#include "fake_webview2.h"

#include <stdlib.h>
#include <wchar.h>

/* ---- responses: each made for one request, holding its content stream ---- */
typedef struct {
  ICoreWebView2WebResourceResponse face;
  LONG references;
  int number;
  IStream* content;
} Response;
static ICoreWebView2WebResourceResponseVtbl response_table;
static int responses_made;

static ULONG STDMETHODCALLTYPE response_add(ICoreWebView2WebResourceResponse* self) {
  return (ULONG)InterlockedIncrement(&((Response*)self)->references);
}
static ULONG STDMETHODCALLTYPE response_release(ICoreWebView2WebResourceResponse* self) {
  Response* made = (Response*)self;
  LONG left = InterlockedDecrement(&made->references);
  if (left == 0) {
    log_text("response %d freed, its stream has %lu references left", made->number,
             (unsigned long)IStream_Release(made->content));
    free(made);
  }
  return (ULONG)left;
}
static HRESULT STDMETHODCALLTYPE response_query(ICoreWebView2WebResourceResponse* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_ICoreWebView2WebResourceResponse)) {
    *out = self;
    response_add(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}

/* How many references an object has, seen by adding one and taking it away again. */
static ULONG references_of(IUnknown* object) {
  object->lpVtbl->AddRef(object);
  return object->lpVtbl->Release(object);
}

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
  if (given != NULL) given->lpVtbl->AddRef(given);
  if (put_response != NULL) put_response->lpVtbl->Release(put_response);
  put_response = given;
  return S_OK;
}
static ICoreWebView2WebResourceRequestedEventArgsVtbl resource_args_table;
static ICoreWebView2WebResourceRequestedEventArgs resource_args = {&resource_args_table};

HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment* self, IStream* content,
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
  Response* made = calloc(1, sizeof *made);
  made->face.lpVtbl = &response_table;
  made->references = 1;
  made->number = ++responses_made;
  made->content = content;
  IStream_AddRef(content);
  *out = &made->face;
  return S_OK;
}

void serve(const wchar_t* uri) {
  current_uri = uri;
  log_line("request %s", uri);
  CALL_HOST("WebResourceRequested", on_resource, &webview, &resource_args);
  if (put_response == NULL) {
    log_line("no response for %s", uri);
    return;
  }
  /* Served: only the runtime's reference to the response is left, and only the response's
   * reference to its content. */
  Response* given = (Response*)put_response;
  log_text("response %d held %lu times, its stream %lu times", given->number,
           (unsigned long)references_of((IUnknown*)put_response),
           (unsigned long)references_of((IUnknown*)given->content));
  put_response->lpVtbl->Release(put_response);
  put_response = NULL;
}

void set_up_resources(void) {
  fill(&response_table, sizeof response_table);
  response_table.QueryInterface = response_query;
  response_table.AddRef = response_add;
  response_table.Release = response_release;
  fill(&request_table, sizeof request_table);
  IUNKNOWN_OF(request_table);
  request_table.get_Uri = request_uri;
  fill(&resource_args_table, sizeof resource_args_table);
  IUNKNOWN_OF(resource_args_table);
  resource_args_table.get_Request = resource_request;
  resource_args_table.put_Response = resource_put_response;
}
