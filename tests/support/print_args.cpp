// Prints its argument vector (without argv[0]) as one JSON array of strings, so that a test can
// compare exactly what the child received.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

int print(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ",";
    out += "\"";
    for (const char ch : args[i]) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out += esc;
      } else {
        out += static_cast<char>(c);
      }
    }
    out += "\"";
  }
  out += "]";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

#ifdef _WIN32
// The wide vector as the C runtime parsed it, in UTF-8: the narrow one would lose every letter
// outside the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    args.push_back(std::move(utf8));
  }
  return print(args);
}
#else
int main(int argc, char** argv) { return print(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
