#include "platform/registry.h"

#include "platform/text.h"

namespace kite {

std::optional<RegValue> read_value(Machine& machine, Hive hive, std::string_view path,
                                   std::string_view name) {
  auto key = machine.open_key(hive, path, key_read);
  if (!key) return std::nullopt;
  auto value = machine.query_value(*key, name);
  if (!value || value->type > reg_type::highest_known) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> as_text(const RegValue& value) {
  if (value.type != reg_type::sz && value.type != reg_type::expand_sz &&
      value.type != reg_type::multi_sz) {
    return std::nullopt;
  }
  auto text = utf8_replacing_lone_surrogates(value.data.data(), value.data.size());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (value.type == reg_type::multi_sz) {
    for (auto& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  return text;
}

std::optional<std::uint64_t> as_u64(const RegValue& value) {
  if (value.type != reg_type::qword || value.data.size() != 8) return std::nullopt;
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | value.data[static_cast<std::size_t>(i)];
  return n;
}

std::optional<std::uint32_t> as_u32(const RegValue& value) {
  if (value.data.size() != 4) return std::nullopt;
  const auto& d = value.data;
  if (value.type == reg_type::dword) {
    return std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 | std::uint32_t{d[2]} << 16 |
           std::uint32_t{d[3]} << 24;
  }
  if (value.type == reg_type::dword_big_endian) {
    return std::uint32_t{d[3]} | std::uint32_t{d[2]} << 8 | std::uint32_t{d[1]} << 16 |
           std::uint32_t{d[0]} << 24;
  }
  return std::nullopt;
}

RegValue dword_value(std::uint32_t n) {
  return {reg_type::dword,
          {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
           static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}};
}

RegValue sz_value(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2 + 2);
  append_utf16le(bytes, text);
  bytes.push_back(0);
  bytes.push_back(0);
  return {reg_type::sz, std::move(bytes)};
}

}  // namespace kite
