// Test helper: reads a message box that another process shows, by its caption, and prints
// what a user would see in it: the caption, the text, the buttons and whether it has an icon.
// Output (UTF-8): "caption: ...", "button: ..." per button, "icon: yes|no", then "text:" and
// the text's lines. Exit 1 when no such dialog appears within ten seconds. With a second
// argument, the button of that label (mnemonic "&" left out) is then pressed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND window) {
  // WM_GETTEXT works across processes, GetWindowTextW does not for controls.
  const auto length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

struct Seen {
  std::vector<std::wstring> buttons;
  std::vector<HWND> button_windows;
  std::wstring text;
  bool icon = false;
};

BOOL CALLBACK visit(HWND child, LPARAM data) {
  auto& seen = *reinterpret_cast<Seen*>(data);
  const auto type = class_of(child);
  if (_wcsicmp(type.c_str(), L"Button") == 0) {
    if (::IsWindowVisible(child)) {
      seen.buttons.push_back(text_of(child));
      seen.button_windows.push_back(child);
    }
  } else if (_wcsicmp(type.c_str(), L"Static") == 0) {
    const auto style = ::GetWindowLongW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      seen.icon = seen.icon || ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
    } else {
      const auto text = text_of(child);
      if (text.size() > seen.text.size()) seen.text = text;
    }
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: kite-read-dialog CAPTION [BUTTON]\n");
    return 2;
  }
  HWND dialog = nullptr;
  for (int tries = 0; tries < 100 && dialog == nullptr; ++tries) {
    dialog = ::FindWindowW(L"#32770", argv[1]);
    if (dialog == nullptr) ::Sleep(100);
  }
  if (dialog == nullptr) {
    std::fprintf(stderr, "no dialog with that caption\n");
    return 1;
  }
  Seen seen;
  ::EnumChildWindows(dialog, visit, reinterpret_cast<LPARAM>(&seen));
  std::printf("caption: %s\n", utf8(text_of(dialog)).c_str());
  for (const auto& button : seen.buttons) std::printf("button: %s\n", utf8(button).c_str());
  std::printf("icon: %s\n", seen.icon ? "yes" : "no");
  std::printf("owner: %s\n", ::GetWindow(dialog, GW_OWNER) == nullptr ? "none" : "some");
  std::printf("text:\n%s\n", utf8(seen.text).c_str());
  if (argc == 3) {
    for (std::size_t i = 0; i < seen.buttons.size(); ++i) {
      std::wstring label = seen.buttons[i];
      std::erase(label, L'&');
      if (label == argv[2]) {
        ::PostMessageW(seen.button_windows[i], BM_CLICK, 0, 0);
        return 0;
      }
    }
    std::fprintf(stderr, "no button of that label\n");
    return 1;
  }
  return 0;
}
