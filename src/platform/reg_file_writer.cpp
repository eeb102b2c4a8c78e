#include <algorithm>
#include <cstring>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/registry_tree_parts.h"
#include "platform/text.h"

namespace kite {

// ---- regedit's export format, written ------------------------------------------------------

namespace {

using registry_tree_parts::header_v5;

// The file as it is written: UTF-16LE, appended in runs straight into the output, so that no
// text is held twice or converted twice.
class Utf16Out {
 public:
  std::size_t units() const { return bytes_.size() / 2; }

  void ascii(std::string_view text) {
    append(text.size(), [text](std::uint8_t* out) {
      for (const char c : text) {
        *out++ = static_cast<std::uint8_t>(c);
        *out++ = 0;
      }
      return out;
    });
  }
  void utf8(std::string_view text) {
    append(text.size(), [text](std::uint8_t* out) { return write_utf16le(text, out); });
  }
  // Code units as they are stored.
  void units(const std::uint8_t* data, std::size_t count) {
    append(count, [data, count](std::uint8_t* out) { return std::copy_n(data, 2 * count, out); });
  }
  void byte_order_mark() {
    append(1, [](std::uint8_t* out) {
      out[0] = 0xFF;
      out[1] = 0xFE;
      return out + 2;
    });
  }
  void reserve(std::size_t units) { bytes_.reserve(2 * units); }
  std::string take() { return std::move(bytes_); }

 private:
  // Room for at most that many units; write gives the end of what it wrote.
  template <class Write>
  void append(std::size_t most_units, Write write) {
    const auto used = bytes_.size();
    bytes_.resize_and_overwrite(used + 2 * most_units, [&](char* const start, std::size_t) {
      auto* const base = reinterpret_cast<std::uint8_t*>(start);
      return static_cast<std::size_t>(write(base + used) - base);
    });
  }

  std::string bytes_;
};

// "text" with \\ and \" escapes, from UTF-8.
void append_quoted(Utf16Out& out, std::string_view s) {
  out.ascii("\"");
  while (!s.empty()) {
    std::size_t stop = 0;
    while (stop < s.size() && s[stop] != '\\' && s[stop] != '"') ++stop;
    out.utf8(s.substr(0, stop));
    if (stop == s.size()) break;
    out.ascii(s[stop] == '"' ? "\\\"" : "\\\\");
    s.remove_prefix(stop + 1);
  }
  out.ascii("\"");
}

char16_t unit_at(const std::vector<std::uint8_t>& data, std::size_t i) {
  return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
}

// A REG_SZ that regedit can show as "text": one terminating NUL, no other NUL and no line
// breaks. Its units are copied as they are, an unpaired surrogate too, and read back the same.
bool is_plain_text(const RegValue& value) {
  if (value.type != reg_type::sz || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
  const auto units = value.data.size() / 2 - 1;
  if (unit_at(value.data, units) != 0) return false;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit_at(value.data, i);
    if (u == 0 || u == u'\r' || u == u'\n') return false;
  }
  return true;
}

// The text of a plain REG_SZ, quoted, its units copied as they are.
void append_quoted_units(Utf16Out& out, const std::vector<std::uint8_t>& data) {
  out.ascii("\"");
  const auto units = data.size() / 2 - 1;
  std::size_t run = 0;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit_at(data, i);
    if (u != u'\\' && u != u'"') continue;
    out.units(data.data() + 2 * run, i - run);
    out.ascii("\\");
    run = i;
  }
  out.units(data.data() + 2 * run, units - run);
  out.ascii("\"");
}

constexpr char hex_digits[] = "0123456789abcdef";

void write_value(Utf16Out& out, const std::string& name, const RegValue& value) {
  const auto line_start = out.units();
  if (name.empty()) {
    out.ascii("@=");
  } else {
    append_quoted(out, name);
    out.ascii("=");
  }
  if (is_plain_text(value)) {
    append_quoted_units(out, value.data);
    out.ascii("\r\n");
    return;
  }
  if (value.type == reg_type::dword && value.data.size() == 4) {
    char line[] = "dword:00000000\r\n";
    for (int i = 0; i < 4; ++i) {
      const auto b = value.data[static_cast<std::size_t>(3 - i)];
      line[6 + 2 * i] = hex_digits[b >> 4];
      line[7 + 2 * i] = hex_digits[b & 0xF];
    }
    out.ascii(std::string_view(line, sizeof line - 1));
    return;
  }
  if (value.type == reg_type::binary) {
    out.ascii("hex:");
  } else {
    char code[16] = "hex(";
    const auto [p, ec] = std::to_chars(code + 4, code + 12, value.type, 16);
    (void)ec;
    out.ascii(std::string_view(code, static_cast<std::size_t>(p - code)));
    out.ascii("):");
  }
  // regedit counts columns in UTF-16 code units. Once a byte and its comma reach column 77 it
  // continues on the next line, two blanks in, even when a single byte is left for it.
  constexpr std::size_t wrap_column = 77;
  std::size_t column = out.units() - line_start;
  // Written a line at a time: at most 26 bytes of three characters and the line's end.
  char buffer[26 * 3 + 8];
  std::size_t used = 0;
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    const auto b = value.data[i];
    buffer[used++] = hex_digits[b >> 4];
    buffer[used++] = hex_digits[b & 0xF];
    if (i + 1 == value.data.size()) break;
    buffer[used++] = ',';
    column += 3;
    if (column >= wrap_column || used + 3 > 26 * 3) {
      if (column >= wrap_column) {
        std::memcpy(buffer + used, "\\\r\n  ", 5);
        used += 5;
        column = 2;
      }
      out.ascii(std::string_view(buffer, used));
      used = 0;
    }
  }
  out.ascii(std::string_view(buffer, used));
  out.ascii("\r\n");
}

// A key the reader made only as the parent of a named one, still without values, is implied
// again by the header of a key below it; writing it anyway would name every level of a deep
// key in its own header, a file that grows with the square of the depth.
bool implied_by_subkey(const RegKeyNode& key) {
  return key.implied && key.values.empty() && !key.subkeys.empty();
}

// The key and everything below it, depth first, each key before its subkeys: keys may nest
// deeper than the stack, so the walk keeps its own list of what is left. One path is kept and
// cut back to each key's parent, which is always a part of it in that order.
void write_key(Utf16Out& out, std::string& path, const RegKeyNode& key) {
  std::vector<std::pair<const RegKeyNode*, std::size_t>> left{{&key, path.size()}};  // a key, its parent's path
  bool first = true;
  while (!left.empty()) {
    const auto [node, parent_length] = left.back();
    left.pop_back();
    if (!first) {
      path.resize(parent_length);
      path += '\\';
      path += node->name;
    }
    first = false;
    if (!implied_by_subkey(*node)) {
      out.ascii("[");
      out.utf8(path);
      out.ascii("]\r\n");
      for (const auto& [name, value] : node->values) write_value(out, name, value);
      out.ascii("\r\n");
    }
    for (auto sub = node->subkeys.rbegin(); sub != node->subkeys.rend(); ++sub) {
      left.emplace_back(sub->get(), path.size());
    }
  }
}

// About how many units the file takes, so that it is written into one allocation (growing it
// as it filled cost more than writing it): strings as their units, other data as hex with its
// line breaks. A guess that falls short only costs a reallocation.
std::size_t expected_units(const RegistryTree& tree) {
  std::size_t units = 64;  // the mark and the header
  std::vector<std::pair<const RegKeyNode*, std::size_t>> left;  // a key and its path's length
  for (const auto& root : tree.roots()) left.emplace_back(root.get(), root->name.size());
  while (!left.empty()) {
    const auto [key, path] = left.back();
    left.pop_back();
    if (!implied_by_subkey(*key)) units += path + 6;
    for (const auto& [name, value] : key->values) {
      const auto size = value.data.size();
      units += 2 * name.size() + 24 + (value.type == reg_type::sz ? size : 3 * size + 5 * (size / 25 + 1));
    }
    for (const auto& sub : key->subkeys) left.emplace_back(sub.get(), path + 1 + sub->name.size());
  }
  return units;
}

}  // namespace

std::string write_reg_file(const RegistryTree& tree) {
  Utf16Out out;
  out.reserve(expected_units(tree));
  out.byte_order_mark();
  out.ascii(header_v5);
  out.ascii("\r\n\r\n");
  std::string path;
  for (const auto& root : tree.roots()) {
    // A root is written only when it holds something, as regedit exports only what it has.
    if (root->values.empty() && root->subkeys.empty()) continue;
    path = root->name;
    write_key(out, path, *root);
  }
  return out.take();
}

}  // namespace kite
