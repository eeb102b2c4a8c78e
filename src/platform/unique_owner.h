#pragma once
// One owner for everything an adapter has to give back: a value that close is called on
// exactly once, when the owner lets go of it, unless is_valid says there is nothing to give
// back. Moves hand the value on; copies do not exist. Each kind of handle is one alias below.

#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace kite {

template <class Value, auto close, auto is_valid, Value empty = Value{}>
class unique_owner {
 public:
  unique_owner() = default;
  explicit unique_owner(Value value) noexcept : value_(value) {}
  unique_owner(const unique_owner&) = delete;
  unique_owner& operator=(const unique_owner&) = delete;
  unique_owner(unique_owner&& other) noexcept : value_(other.release()) {}
  unique_owner& operator=(unique_owner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~unique_owner() { reset(); }

  Value get() const { return value_; }
  explicit operator bool() const { return is_valid(value_); }
  // For calls that write the value through a pointer; what was held is given back first.
  Value* out() {
    reset();
    return &value_;
  }
  // The caller gives the value back itself (and can see whether that failed).
  [[nodiscard]] Value release() { return std::exchange(value_, empty); }
  void reset(Value value = empty) {
    if (is_valid(value_)) (void)close(value_);
    value_ = value;
  }

 private:
  Value value_ = empty;
};

#if defined(_WIN32)

namespace win32 {

// CreateFileW and FindFirstFileExW fail with INVALID_HANDLE_VALUE, most other calls with NULL.
inline bool is_open_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
// The system's functions are imported, so their addresses are no constants: each is called here.
inline void close_handle(HANDLE handle) { ::CloseHandle(handle); }
inline void close_find(HANDLE handle) { ::FindClose(handle); }
inline bool is_loaded(HMODULE module) { return module != nullptr; }
inline void free_module(HMODULE module) { ::FreeLibrary(module); }
// CoInitializeEx's result: every success, S_FALSE too, is paired with one CoUninitialize.
inline bool com_started(HRESULT result) { return SUCCEEDED(result); }
inline void end_com(HRESULT) { ::CoUninitialize(); }
inline bool is_bstr(BSTR text) { return text != nullptr; }
inline void free_bstr(BSTR text) { ::SysFreeString(text); }

using Handle = unique_owner<HANDLE, &close_handle, &is_open_handle>;
using FindHandle = unique_owner<HANDLE, &close_find, &is_open_handle>;
using Module = unique_owner<HMODULE, &free_module, &is_loaded>;
using ComStart = unique_owner<HRESULT, &end_com, &com_started, E_FAIL>;
using Bstr = unique_owner<BSTR, &free_bstr, &is_bstr>;

}  // namespace win32

#else

inline bool is_open_fd(int fd) { return fd >= 0; }
inline bool is_open_dir(DIR* dir) { return dir != nullptr; }

using unique_fd = unique_owner<int, &::close, &is_open_fd, -1>;
using unique_dir = unique_owner<DIR*, &::closedir, &is_open_dir>;

#endif

}  // namespace kite
