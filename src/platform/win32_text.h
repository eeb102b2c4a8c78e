#pragma once
// Shared pieces of the Win32 adapters: UTF-8 <-> UTF-16 for the W calls, the system's text for
// an error code, and an owner for kernel handles.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kite::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);
// Absent when the text holds an unpaired surrogate.
std::optional<std::string> narrow_exact(std::wstring_view text);

// FormatMessageW's text for a system error code, without the trailing line break.
std::string system_message(DWORD code);

// A kernel handle, closed when the owner goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  // CreateFileW fails with INVALID_HANDLE_VALUE, most other calls with NULL.
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE* out() {
    reset();
    return &h_;
  }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (*this) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace kite::win32
