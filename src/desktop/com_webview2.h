#pragma once
// The COM pieces of the Windows host: handlers that forward the runtime's callbacks to
// functions, ownership of the references the runtime hands over, and failed calls as the
// user's sentence.

#include <windows.h>

#include <objbase.h>
#include <wrl/client.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace kite {

using Microsoft::WRL::ComPtr;

// The system's text for a failed call, with its code.
std::string hresult_text(HRESULT result);

// The step that failed, with the system's text for why.
std::expected<void, std::string> failed(std::string_view step, HRESULT result);

// A COM completion or event handler that forwards Invoke to a function. The SDK's handler
// interfaces differ only in Invoke's arguments, which are taken from the interface itself.
template <class Interface, class Method>
class Handler;

template <class Interface, class Class, class... Args>
class Handler<Interface, HRESULT (Class::*)(Args...)> final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> body)
      : iid_(iid), body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }
  // Nothing may unwind into the runtime: a body that throws fails the call instead.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return body_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  const IID& iid_;
  std::function<HRESULT(Args...)> body_;
  LONG references_ = 1;
};

// Takes over a reference the caller already holds (a new object, a Create function's result).
// MinGW-w64's ComPtr::Attach adds a reference of its own, unlike Microsoft's, so every object
// attached with it would be kept forever.
template <class Interface>
ComPtr<Interface> adopt(Interface* owned) {
  ComPtr<Interface> held;
  *held.GetAddressOf() = owned;
  return held;
}

template <class Interface, class Body>
ComPtr<Interface> handler(const IID& iid, Body body) {
  return adopt<Interface>(new Handler<Interface, decltype(&Interface::Invoke)>(iid, std::move(body)));
}

// A text the runtime allocated with CoTaskMemAlloc: copied, and freed.
std::wstring taken_text(LPWSTR text);

}  // namespace kite
