#include "platform/text.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kite {

std::u16string utf16_from_utf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
      cp = (b0 & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = (b0 & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = (b0 & 0x07u) << 18 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12 |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else if (cp > 0x10FFFF) {
      out.push_back(u'\xFFFD');
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::uint8_t* write_utf16le(std::string_view utf8, std::uint8_t* out) {
  // ASCII goes straight across; only the runs around other characters take the full decoder
  // (a sequence never spans an ASCII byte, so the result is the same).
  for (std::size_t i = 0; i < utf8.size();) {
#if defined(__SSE2__)
    if (i + 16 <= utf8.size()) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf8.data() + i));
      if (_mm_movemask_epi8(sixteen) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(sixteen, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(sixteen, _mm_setzero_si128()));
        out += 32;
        i += 16;
        continue;
      }
    }
#endif
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      *out++ = c;
      *out++ = 0;
      ++i;
      continue;
    }
    auto end = i + 1;
    while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) ++end;
    for (const char16_t unit : utf16_from_utf8(utf8.substr(i, end - i))) {
      *out++ = static_cast<std::uint8_t>(unit & 0xFF);
      *out++ = static_cast<std::uint8_t>(unit >> 8);
    }
    i = end;
  }
  return out;
}

void append_utf16le(std::vector<std::uint8_t>& bytes, std::string_view utf8) {
  const auto start = bytes.size();
  bytes.resize(start + utf8.size() * 2);
  const auto* end = write_utf16le(utf8, bytes.data() + start);
  bytes.resize(static_cast<std::size_t>(end - bytes.data()));
}

std::vector<std::uint8_t> utf16le_bytes(std::string_view utf8) {
  std::vector<std::uint8_t> bytes;
  append_utf16le(bytes, utf8);
  return bytes;
}

namespace {
// One code point as UTF-8 at p, which has room for four bytes; the end of what it wrote.
char* write_utf8(std::uint32_t cp, char* p) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
    return p;
  }
  if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  return p;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(write_utf8(cp, bytes) - bytes));
}
}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

namespace {
std::size_t utf8_sequence_length(std::string_view s);
}  // namespace

char* write_utf8_keeping_lone_surrogates(const std::uint8_t* data, std::size_t units, char* p) {
  // ASCII goes straight across, sixteen units at a time where it can; other units take the full
  // encoder one by one.
  const auto unit_at = [data](std::size_t i) -> std::uint32_t {
    return data[2 * i] | (data[2 * i + 1] << 8);
  };
  for (std::size_t i = 0; i < units;) {
#if defined(__SSE2__)
    if (i + 16 <= units) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i + 16));
      const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
      const __m128i any = _mm_and_si128(_mm_or_si128(low, high), above_ascii);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
        p += 16;
        i += 16;
        continue;
      }
    }
#endif
    std::uint32_t u = unit_at(i++);
    if (u < 0x80) {
      *p++ = static_cast<char>(u);
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i < units) {
      const std::uint32_t next = unit_at(i);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    p = write_utf8(u, p);  // a lone surrogate too, as the three bytes that stand for it
  }
  return p;
}

std::string utf8_keeping_lone_surrogates(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.resize_and_overwrite(size / 2 * 3 + 3, [&](char* const start, std::size_t) {
    char* p = write_utf8_keeping_lone_surrogates(data, size / 2, start);
    if (size % 2 != 0) p = std::copy_n("\xEF\xBF\xBD", 3, p);
    return static_cast<std::size_t>(p - start);
  });
  return out;
}

std::string utf8_escaping_invalid_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = utf8_sequence_length(bytes);
    if (n == 0) {
      append_utf8(out, 0xDC00 + static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::string utf8_replacing_lone_surrogates(const std::uint8_t* data, std::size_t size) {
  // ASCII goes straight across, four units at a time where it can; only runs of other units
  // take the full decoder (a surrogate pair never spans an ASCII unit).
  const std::size_t units = size / 2;
  std::string out;
  out.resize_and_overwrite(units * 3 + 3, [&](char* const start, std::size_t) {
    char* p = start;
    const auto unit_at = [data](std::size_t i) -> char16_t {
      return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    };
    std::u16string run;
    for (std::size_t i = 0; i < units;) {
      if (i + 4 <= units) {
        std::uint64_t four = 0;
        std::memcpy(&four, data + 2 * i, 8);
        if ((four & 0xFF80FF80FF80FF80ull) == 0) {
          p[0] = static_cast<char>(data[2 * i]);
          p[1] = static_cast<char>(data[2 * i + 2]);
          p[2] = static_cast<char>(data[2 * i + 4]);
          p[3] = static_cast<char>(data[2 * i + 6]);
          p += 4;
          i += 4;
          continue;
        }
      }
      if (const char16_t u = unit_at(i); u < 0x80) {
        *p++ = static_cast<char>(u);
        ++i;
        continue;
      }
      run.clear();
      while (i < units && unit_at(i) >= 0x80) run.push_back(unit_at(i++));
      const auto utf8 = utf8_from_utf16(run);
      p = std::copy(utf8.begin(), utf8.end(), p);
    }
    if (size % 2 != 0) p = std::copy_n("\xEF\xBF\xBD", 3, p);
    return static_cast<std::size_t>(p - start);
  });
  return out;
}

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
    if (static_cast<unsigned char>(bytes.front()) < 0x80) {  // most text: one byte at a time
      bytes.remove_prefix(1);
      continue;
    }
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

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool contains_ignoring_ascii_case(std::string_view text, std::string_view part) {
  const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                 [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
  return found != text.end() || part.empty();
}

}  // namespace kite
