// Prints its argument vector (without argv[0]) as one JSON array of strings, so that a test can
// compare exactly what the child received.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string out = "[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) out += ",";
    out += "\"";
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      const auto c = static_cast<unsigned char>(*p);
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
