#pragma once
// Text helpers shared by every layer: UTF-8 and UTF-16 codecs, ASCII case folding, trimming
// and decimal numbers. Nothing here depends on an operating system.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kite {

// Invalid UTF-8 becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);
std::vector<std::uint8_t> utf16le_bytes(std::string_view utf8);
// The same, appended to bytes.
void append_utf16le(std::vector<std::uint8_t>& bytes, std::string_view utf8);
// The same, written at out, which has room for 2 × utf8.size() bytes; the end of what it wrote.
std::uint8_t* write_utf16le(std::string_view utf8, std::uint8_t* out);
// UTF-16LE bytes as UTF-8, unpaired surrogates and an odd last byte becoming U+FFFD; NULs are
// kept. For text taken as text (registry strings, the game's settings file).
std::string utf8_replacing_lone_surrogates(const std::uint8_t* utf16le, std::size_t size);

// Lossless decoders, for text that must be written back exactly as it was read (.reg files) or
// that a lone surrogate makes invalid (profiles): a lone UTF-16 surrogate becomes the three
// bytes that would encode it (so utf16_from_utf8 gives the same code unit back, and
// is_valid_utf8 refuses it), and a byte that is not UTF-8 becomes the lone surrogate U+DC00 +
// byte. An odd last byte still becomes U+FFFD.
std::string utf8_keeping_lone_surrogates(const std::uint8_t* utf16le, std::size_t size);
// The same for that many whole units, written at out, which has room for three bytes a unit;
// the end of what it wrote.
char* write_utf8_keeping_lone_surrogates(const std::uint8_t* utf16le, std::size_t units, char* out);
std::string utf8_escaping_invalid_bytes(std::string_view bytes);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Equal when only the case of ASCII letters differs.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
bool contains_ignoring_ascii_case(std::string_view text, std::string_view part);

// Without the ASCII white space (" \t\n\r\f\v") at either end.
std::string_view trim_white(std::string_view text);

// A decimal number that is the whole text: at most one sign, '+' always and '-' where the type
// has negatives ("+-1" is refused), no white space. Absent when it does not fit the type.
template <class Number>
  requires std::integral<Number> || std::floating_point<Number>
std::optional<Number> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The same with white space around the number allowed.
template <class Number>
std::optional<Number> parse_decimal_trimmed(std::string_view text) {
  return parse_decimal<Number>(trim_white(text));
}

}  // namespace kite
