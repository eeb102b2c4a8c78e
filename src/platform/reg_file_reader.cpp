#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/registry_tree_parts.h"
#include "platform/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kite {

// ---- regedit's export format, read -------------------------------------------------------

namespace {

using registry_tree_parts::dismantle;
using registry_tree_parts::header_v5;
using registry_tree_parts::take_part;

// The file's lines one at a time, as UTF-8: UTF-16LE with a byte-order mark is decoded a line
// at a time into a buffer that the next line reuses (the whole file is never held twice), so
// that each line is read while it is still in the cache. Names and strings that do not decode
// are kept as their code units (see utf8_keeping_lone_surrogates and utf8_escaping_invalid_bytes).
class FileLines {
 public:
  explicit FileLines(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
      utf16_ = true;
      data_ = reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2;
      units_ = (bytes.size() - 2) / 2;
      odd_byte_ = (bytes.size() - 2) % 2 != 0;
      return;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    rest_ = bytes;
  }

  bool empty() const { return utf16_ ? at_ == units_ && !odd_byte_ : rest_.empty(); }

  // The next line without its LF. Valid until the next call.
  std::string_view next() {
    if (!utf16_) {
      const auto cut = rest_.find('\n');
      const auto line = rest_.substr(0, cut);
      rest_.remove_prefix(cut == std::string_view::npos ? rest_.size() : cut + 1);
      if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return line;
      }
      buffer_ = utf8_escaping_invalid_bytes(line);
      return buffer_;
    }
    // An LF is the byte 0A at an even offset followed by 00.
    const std::size_t size = 2 * units_;
    std::size_t end = units_;
    for (std::size_t from = 2 * at_; from < size;) {
      const void* found = std::memchr(data_ + from, '\n', size - from);
      if (found == nullptr) break;
      const auto offset = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data_);
      if (offset % 2 == 0 && data_[offset + 1] == 0) {
        end = offset / 2;
        break;
      }
      from = offset + 1;
    }
    const bool last = end == units_;
    buffer_.resize_and_overwrite((end - at_) * 3 + 3, [&](char* const start, std::size_t) {
      char* p = write_utf8_keeping_lone_surrogates(data_ + 2 * at_, end - at_, start);
      // An odd last byte is not a unit: it reads as U+FFFD.
      if (last && odd_byte_) p = std::copy_n("\xEF\xBF\xBD", 3, p);
      return static_cast<std::size_t>(p - start);
    });
    if (last) {
      at_ = units_;
      odd_byte_ = false;
    } else {
      at_ = end + 1;
    }
    return buffer_;
  }

 private:
  bool utf16_ = false;
  const std::uint8_t* data_ = nullptr;  // after the mark
  std::size_t units_ = 0, at_ = 0;
  bool odd_byte_ = false;
  std::string_view rest_;  // UTF-8
  std::string buffer_;
};

// Logical lines: CR LF or LF ends, a trailing backslash on a value line continues it on the
// next one (whose leading blanks are dropped). Only continued lines are joined, into a buffer
// that the next line reuses.
class LogicalLines {
 public:
  explicit LogicalLines(std::string_view bytes) : lines_(bytes) {}

  std::optional<std::string_view> next() {
    if (lines_.empty()) return std::nullopt;
    joined_.clear();
    bool continuing = false;
    while (!lines_.empty()) {
      auto line = lines_.next();
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (continuing) {
        const auto start = line.find_first_not_of(" \t");
        line.remove_prefix(start == std::string_view::npos ? line.size() : start);
      }
      const bool value_line = continuing || line.starts_with('"') || line.starts_with('@');
      if (value_line && line.ends_with('\\')) {
        joined_.append(line.substr(0, line.size() - 1));
        continuing = true;
        continue;
      }
      if (!continuing) return line;
      joined_.append(line);
      return std::string_view(joined_);
    }
    return std::string_view(joined_);
  }

 private:
  FileLines lines_;
  std::string joined_;
};

// A quoted text with \\ and \" escapes, starting at s[pos] == '"'. Moves pos past the closing
// quote. A text without escapes is a view into s; one with them is unescaped into scratch.
std::optional<std::string_view> quoted(std::string_view s, std::size_t& pos, std::string& scratch) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  auto stop = pos + 1;
  while (stop < s.size() && s[stop] != '\\' && s[stop] != '"') ++stop;
  if (stop < s.size() && s[stop] == '"') {
    const auto text = s.substr(pos + 1, stop - pos - 1);
    pos = stop + 1;
    return text;
  }
  scratch.clear();
  for (++pos; pos < s.size();) {
    stop = pos;
    while (stop < s.size() && s[stop] != '\\' && s[stop] != '"') ++stop;
    if (stop == s.size()) return std::nullopt;
    scratch.append(s.substr(pos, stop - pos));
    pos = stop;
    if (s[pos] == '"') {
      ++pos;
      return std::string_view(scratch);
    }
    if (pos + 1 < s.size()) ++pos;  // the escaped character
    scratch.push_back(s[pos++]);
  }
  return std::nullopt;
}

// A REG_SZ from a quoted text with \\ and \" escapes, starting at s[0] == '"'; what follows
// the closing quote is ignored. Unescaped and converted to UTF-16 in one pass: the text is
// WTF-8, in which a backslash, a quote or any ASCII byte is never part of a longer sequence.
bool quoted_text(std::string_view s, RegValue& value) {
  // A byte gives at most two: 2 × s.size() has room for the text and its NUL.
  std::vector<std::uint8_t> bytes(2 * s.size());
  std::uint8_t* out = bytes.data();
  for (std::size_t pos = 1;;) {
#if defined(__SSE2__)
    // Sixteen characters at a time, widened as they are; the run ends at the first that is a
    // backslash, a quote or not ASCII, which is then read one by one.
    while (pos + 16 <= s.size()) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
      const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8('\\')),
                                           _mm_cmpeq_epi8(chars, _mm_set1_epi8('"')));
      const auto stops = static_cast<unsigned>(_mm_movemask_epi8(special) | _mm_movemask_epi8(chars));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chars, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(chars, _mm_setzero_si128()));
      const auto plain = stops == 0 ? 16u : static_cast<unsigned>(std::countr_zero(stops));
      out += 2 * plain;
      pos += plain;
      if (plain < 16) break;
    }
#endif
    if (pos >= s.size()) return false;
    if (s[pos] == '"') {
      *out++ = 0;
      *out++ = 0;
      bytes.resize(static_cast<std::size_t>(out - bytes.data()));
      value.type = reg_type::sz;
      value.data = std::move(bytes);
      return true;
    }
    if (s[pos] == '\\') {
      if (pos + 1 == s.size()) return false;  // a backslash that escapes nothing, unclosed
      ++pos;  // the escaped character is taken as it is
    }
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      *out++ = static_cast<std::uint8_t>(s[pos++]);
      *out++ = 0;
      continue;
    }
    auto end = pos + 1;
    while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
    out = write_utf16le(s.substr(pos, end - pos), out);
    pos = end;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes as hex numbers of at most FF, separated by commas and blanks.
bool hex_bytes(std::string_view s, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  bytes.reserve(s.size() / 3 + 1);
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == ',') {
      ++i;
      continue;
    }
    unsigned value = 0;
    for (; i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ','; ++i) {
      const int digit = hex_value(s[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
      if (value > 0xFF) return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

// The data after '=': "text", dword:XXXXXXXX, hex:..., hex(N):..., or - (delete).
enum class Data { unreadable, value, removal };
Data parse_data(std::string_view s, RegValue& value) {
  if (s == "-") return Data::removal;
  if (s.starts_with('"')) return quoted_text(s, value) ? Data::value : Data::unreadable;
  if (s.starts_with("dword:")) {
    s.remove_prefix(6);
    std::uint32_t n = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n, 16);
    if (ec != std::errc{} || p != s.data() + s.size()) return Data::unreadable;
    value = dword_value(n);
    return Data::value;
  }
  std::uint32_t type = reg_type::binary;
  if (s.starts_with("hex(")) {
    const auto close = s.find("):");
    if (close == std::string_view::npos) return Data::unreadable;
    const auto code = s.substr(4, close - 4);
    const auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), type, 16);
    if (ec != std::errc{} || p != code.data() + code.size()) return Data::unreadable;
    s.remove_prefix(close + 2);
  } else if (s.starts_with("hex:")) {
    s.remove_prefix(4);
  } else {
    return Data::unreadable;
  }
  if (!hex_bytes(s, value.data)) return Data::unreadable;
  value.type = type;
  return Data::value;
}

// Why Windows could not hold the key at this path below its root; empty when it could.
std::string_view unholdable_key(std::string_view path) {
  std::size_t depth = 0;
  while (!path.empty()) {
    const auto part = take_part(path);
    if (part.empty()) continue;
    if (++depth > max_key_depth) return "a key more than 512 levels deep";
    // UTF-16 units: one per sequence, two for a four-byte one.
    std::size_t units = 0;
    for (const char c : part) {
      const auto b = static_cast<unsigned char>(c);
      units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
    }
    if (units > max_key_name_units) return "a key name longer than 255 characters";
  }
  return {};
}

// Where the line's text starts: past its blanks.
std::size_t past_blanks(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return start;
}

void append_folded(std::string& out, std::string_view part) {
  for (const char c : part) out.push_back(ascii_lower(c));
}

// The keys of the tree being read, by their parent and case-folded name, so that a key header
// finds or makes its key without walking the siblings (a full export has keys with thousands of
// subkeys). The index knows every key below the roots, so a miss means the key is new. It is
// one open-addressed table of node pointers: a key costs no allocation of its own in it.
class KeyIndex {
 public:
  KeyIndex(RegistryTree& tree, std::size_t expected_keys) : tree_(tree) {
    std::size_t capacity = 64;
    while (capacity < 2 * expected_keys) capacity *= 2;
    slots_.resize(capacity);
    rebuild();
  }
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;
  ~KeyIndex() { finish(); }

  RegKeyNode* create(std::string_view root_name, std::string_view path) {
    // Keys come in the order of the tree, so the last key's path is usually this one's start:
    // only the parts past it are looked up.
    bool same = !path_.empty() && names_equal(path_.front()->name, root_name);
    RegKeyNode* key = same ? path_.front() : tree_.root(root_name, true);
    if (!same) path_.assign(1, key);
    std::size_t depth = 0;
    while (!path.empty()) {
      const auto part = take_part(path);
      if (part.empty()) continue;
      ++depth;
      if (same && depth < path_.size() && names_equal(path_[depth]->name, part)) {
        key = path_[depth];
        continue;
      }
      if (same) {
        same = false;
        path_.resize(depth);
      }
      const auto hash = slot_hash(key, part);
      if (RegKeyNode* found = find(key, part, hash)) {
        key = found;
      } else {
        const auto at = key->subkeys.size();
        key->subkeys.push_back(std::make_unique<RegKeyNode>(RegKeyNode{std::string(part), {}, {}, true}));
        RegKeyNode* const made = key->subkeys.back().get();
        insert(Slot{key, made, hash, at});
        key = made;
      }
      path_.push_back(key);
    }
    if (same) path_.resize(depth + 1);
    key->implied = false;
    return key;
  }

  // The key and everything below it leave the index at once and their place in the parent's
  // list is emptied; the lists close up in finish, so that no removal costs a walk of the
  // siblings or of the whole index.
  void remove(std::string_view root_name, std::string_view path) {
    path_.clear();
    RegKeyNode* parent = tree_.root(root_name, false);
    const Slot* slot = nullptr;
    while (parent != nullptr && !path.empty()) {
      const auto part = take_part(path);
      if (part.empty()) continue;
      if (slot != nullptr) parent = slot->key;
      slot = find_slot(parent, part, slot_hash(parent, part));
      if (slot == nullptr) return;
    }
    if (slot == nullptr) return;
    RegKeyNode* const owner = slot->parent;
    const std::size_t at = slot->at;
    std::vector<RegKeyNode*> left{slot->key};
    forget(owner, slot->key);
    while (!left.empty()) {
      RegKeyNode* const key = left.back();
      left.pop_back();
      for (const auto& sub : key->subkeys) {
        if (!sub) continue;
        forget(key, sub.get());
        left.push_back(sub.get());
      }
    }
    removed_.push_back(std::move(owner->subkeys[at]));
    holed_.push_back(owner);
  }

  // Closes up the lists that removals left holes in and frees what was removed.
  void finish() {
    std::sort(holed_.begin(), holed_.end());
    holed_.erase(std::unique(holed_.begin(), holed_.end()), holed_.end());
    for (RegKeyNode* parent : holed_) std::erase(parent->subkeys, nullptr);
    holed_.clear();
    dismantle(removed_);
  }

 private:
  struct Slot {
    RegKeyNode* parent = nullptr;  // null with a key: removed, and searched past
    RegKeyNode* key = nullptr;     // null: free
    std::size_t hash = 0;
    std::size_t at = 0;  // the key's place in its parent's list
  };

  static std::size_t slot_hash(const RegKeyNode* parent, std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ (reinterpret_cast<std::uintptr_t>(parent) * 0x9E3779B97F4A7C15ull);
    for (const char c : name) h = (h ^ static_cast<unsigned char>(ascii_lower(c))) * 0x100000001b3ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  const Slot* find_slot(const RegKeyNode* parent, std::string_view name, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.key == nullptr) return nullptr;
      if (slot.hash == hash && slot.parent == parent && names_equal(slot.key->name, name)) return &slot;
    }
  }

  RegKeyNode* find(const RegKeyNode* parent, std::string_view name, std::size_t hash) const {
    const Slot* slot = find_slot(parent, name, hash);
    return slot == nullptr ? nullptr : slot->key;
  }

  // A removed key keeps its slot, without a parent, until the table grows.
  void forget(const RegKeyNode* parent, const RegKeyNode* key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_hash(parent, key->name) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == nullptr) return;
      if (slot.key == key) {
        slot.parent = nullptr;
        return;
      }
    }
  }

  void insert(const Slot& entry) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(entry);
    ++used_;
  }

  void place(const Slot& entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = entry.hash & mask;
    while (slots_[i].key != nullptr) i = (i + 1) & mask;
    slots_[i] = entry;
  }

  // Twice the size, or the same size when removed keys took most of it.
  void grow() {
    const auto live = static_cast<std::size_t>(std::count_if(
        slots_.begin(), slots_.end(), [](const Slot& s) { return s.key != nullptr && s.parent != nullptr; }));
    std::vector<Slot> old(4 * live < slots_.size() ? slots_.size() : 2 * slots_.size());
    old.swap(slots_);
    used_ = 0;
    for (const Slot& entry : old) {
      if (entry.key != nullptr && entry.parent != nullptr) {
        place(entry);
        ++used_;
      }
    }
  }

  // Every key below the roots, walked with a list of what is left (keys nest deeper than the
  // stack could follow).
  void rebuild() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
    std::vector<RegKeyNode*> left;
    for (const auto& root : tree_.roots()) left.push_back(root.get());
    while (!left.empty()) {
      RegKeyNode* const parent = left.back();
      left.pop_back();
      for (std::size_t at = 0; at < parent->subkeys.size(); ++at) {
        RegKeyNode* const sub = parent->subkeys[at].get();
        insert(Slot{parent, sub, slot_hash(parent, sub->name), at});
        left.push_back(sub);
      }
    }
  }

  RegistryTree& tree_;
  std::vector<RegKeyNode*> path_;  // the last key's root and the keys down to it
  std::vector<Slot> slots_;        // a power of two long, at most half used
  std::size_t used_ = 0;           // slots that hold a key, removed ones too
  std::vector<RegKeyNode*> holed_;                    // parents with removed keys in their lists
  std::vector<std::unique_ptr<RegKeyNode>> removed_;  // freed once reading is done
};

// The values of the key being read. They gather in a reused list and move to the key, in one
// allocation of the right size, when the next key starts (growing each key's list as its
// values came cost more than reading them). A few are searched in place; past that, a key
// that holds many values (some hold thousands) gets an index by folded name.
class ValueIndex {
 public:
  ~ValueIndex() { finish(); }
  ValueIndex() = default;
  ValueIndex(const ValueIndex&) = delete;
  ValueIndex& operator=(const ValueIndex&) = delete;

  void set(RegKeyNode& key, std::string_view name, RegValue&& value) {
    start(key);
    if (values_.size() < indexed_from) {
      for (auto& [n, v] : values_) {
        if (names_equal(n, name)) {
          v = std::move(value);
          return;
        }
      }
      values_.emplace_back(std::string(name), std::move(value));
      return;
    }
    if (names_.empty()) {
      for (std::size_t i = 0; i < values_.size(); ++i) names_.emplace(folded(values_[i].first), i);
    }
    const auto [at, added] = names_.emplace(folded(name), values_.size());
    if (added) {
      values_.emplace_back(std::string(name), std::move(value));
    } else {
      values_[at->second].second = std::move(value);
    }
  }

  void erase(RegKeyNode& key, std::string_view name) {
    start(key);
    const auto it = std::find_if(values_.begin(), values_.end(),
                                 [&](const auto& nv) { return names_equal(nv.first, name); });
    if (it != values_.end()) values_.erase(it);
    names_.clear();
  }

  // Moves the gathered values to their key; before a key is removed, and at the end.
  void finish() {
    if (key_ == nullptr) return;
    // A header with values names its key for their sake: once they are gone, the key is named
    // again only by the keys below it, as it was before a tweak gave it a value.
    if (!values_.empty()) key_->implied = true;
    key_->values.clear();
    key_->values.reserve(values_.size());
    std::move(values_.begin(), values_.end(), std::back_inserter(key_->values));
    values_.clear();
    names_.clear();
    key_ = nullptr;
  }

 private:
  static constexpr std::size_t indexed_from = 16;
  static std::string folded(std::string_view name) {
    std::string out;
    append_folded(out, name);
    return out;
  }

  // A key named again later takes back its values first.
  void start(RegKeyNode& key) {
    if (&key == key_) return;
    finish();
    key_ = &key;
    if (!key.values.empty()) values_ = std::move(key.values);
  }

  RegKeyNode* key_ = nullptr;
  std::vector<std::pair<std::string, RegValue>> values_;
  std::unordered_map<std::string, std::size_t> names_;
};

}  // namespace

std::expected<RegistryTree, std::string> parse_reg_file(std::string_view bytes) {
  LogicalLines lines(bytes);
  std::size_t line_count = 0;
  auto line = lines.next();
  for (; line; line = lines.next()) {
    ++line_count;
    if (line->find_first_not_of(" \t") != std::string_view::npos) break;
  }
  if (line && *line == "REGEDIT4") {
    // That format is ANSI in the machine's code page, which the UTF-16 rewrite would not keep.
    return std::unexpected(std::string(
        "the file is in the old REGEDIT4 format; export the registry again as a version 5 .reg file"));
  }
  if (!line || *line != header_v5) {
    return std::unexpected("not a registry export: the first line is not \"" +
                           std::string(header_v5) + "\"");
  }
  RegistryTree tree;
  KeyIndex keys(tree, bytes.size() / 1024);  // exports hold a key per few hundred characters
  ValueIndex values;
  RegKeyNode* key = nullptr;
  std::string unescaped;  // a name with escapes, unescaped
  for (line = lines.next(); line; line = lines.next()) {
    ++line_count;
    std::string_view entry = *line;
    const auto start = past_blanks(entry);
    if (start == entry.size() || entry[start] == ';') continue;
    entry.remove_prefix(start);
    const auto line_no = [&] { return "line " + std::to_string(line_count); };
    if (entry.starts_with('[')) {
      const auto close = entry.rfind(']');
      if (close == std::string_view::npos) return std::unexpected(line_no() + ": no ']'");
      auto full = entry.substr(1, close - 1);
      const bool remove = full.starts_with('-');
      if (remove) full.remove_prefix(1);
      const auto cut = full.find('\\');
      const auto root = full.substr(0, cut);
      const auto path = cut == std::string_view::npos ? std::string_view{} : full.substr(cut + 1);
      if (const auto why = unholdable_key(path); !why.empty()) {
        return std::unexpected(line_no() + ": " + std::string(why));
      }
      if (remove) {
        values.finish();
        keys.remove(root, path);
        key = nullptr;
      } else {
        key = keys.create(root, path);
      }
      continue;
    }
    if (key == nullptr) return std::unexpected(line_no() + ": a value outside any key");
    std::string_view name;
    std::size_t pos = 0;
    if (entry.starts_with('@')) {
      pos = 1;
    } else if (auto n = quoted(entry, pos, unescaped)) {
      name = *n;
    } else {
      return std::unexpected(line_no() + ": unreadable value name");
    }
    if (pos >= entry.size() || entry[pos] != '=') return std::unexpected(line_no() + ": '=' expected");
    RegValue data;
    switch (parse_data(entry.substr(pos + 1), data)) {
      case Data::unreadable: return std::unexpected(line_no() + ": unreadable value data");
      case Data::value: values.set(*key, name, std::move(data)); break;
      case Data::removal: values.erase(*key, name); break;
    }
  }
  values.finish();
  keys.finish();
  return tree;
}

}  // namespace kite
