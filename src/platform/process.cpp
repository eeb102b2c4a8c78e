#include "platform/process.h"

namespace kite {

namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  std::uint32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// How many bytes of an invalid sequence one replacement character stands for: the maximal
// prefix of a valid sequence, at least one byte (the WHATWG decoder's rule).
std::size_t invalid_prefix_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i <= need && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
  }
  return i;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    if (const auto len = utf8_sequence_length(bytes); len > 0) {
      text.append(bytes.substr(0, len));
      bytes.remove_prefix(len);
    } else {
      text.append("\xEF\xBF\xBD");
      bytes.remove_prefix(invalid_prefix_length(bytes));
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto len = utf8_sequence_length(bytes);
    if (len == 0) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

std::string_view trim_white(std::string_view text) {
  constexpr std::string_view ascii = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(ascii);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(ascii);
  return text.substr(first, last - first + 1);
}

std::expected<std::string, std::string> tool_result(const ChildOutcome& outcome) {
  if (outcome.exit_code == 0) return utf8_lossy(outcome.out);
  const auto err = utf8_lossy(outcome.err);
  if (const auto trimmed = trim_white(err); !trimmed.empty()) {
    return std::unexpected(std::string(trimmed));
  }
  const auto out = utf8_lossy(outcome.out);
  return std::unexpected(std::string(trim_white(out)));
}

std::string couldnt_run(std::string_view program, std::string_view reason) {
  return "Couldn't run " + std::string(program) + ": " + std::string(reason);
}

std::vector<std::string> powershell_args(std::string_view script) {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
          std::string(script)};
}

std::expected<std::string, std::string> run_powershell(Machine& machine, std::string_view script) {
  return machine.run_tool("powershell.exe", powershell_args(script));
}

}  // namespace kite
