#include "tweaks/backup_store.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/folder_name.h"
#include "platform/process.h"
#include "lib/strict_json.h"
#include "tweaks/apply.h"
#include "tweaks/mechanisms.h"

namespace kite {

namespace {

using json = nlohmann::json;

// ---- writer: the one indented layout ------------------------------------------------------

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// A value of the layout: a scalar already written as text, an array, or an object.
struct Member;
struct Node {
  std::string scalar;
  std::vector<Node> elements;
  std::vector<Member> members;  // a vector of a type completed below, as the standard allows
  enum class Kind { scalar, array, object } kind = Kind::scalar;
};
struct Member {
  std::string first;
  Node second;
};

Node scalar(std::string text) { return {std::move(text), {}, {}, Node::Kind::scalar}; }
Node array(std::vector<Node> elements) { return {{}, std::move(elements), {}, Node::Kind::array}; }
Node object(std::vector<Member> members) {
  return {{}, {}, std::move(members), Node::Kind::object};
}
Node text(std::string_view s) { return scalar(json_string(s)); }
Node number(std::uint64_t n) { return scalar(std::to_string(n)); }
Node optional_text(const std::optional<std::string>& s) { return s ? text(*s) : scalar("null"); }

void write(std::string& out, const Node& node, std::size_t depth) {
  const std::string inner((depth + 1) * 2, ' ');
  const std::string outer(depth * 2, ' ');
  switch (node.kind) {
    case Node::Kind::scalar: out += node.scalar; return;
    case Node::Kind::array:
      if (node.elements.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < node.elements.size(); ++i) {
        out += inner;
        write(out, node.elements[i], depth + 1);
        out += i + 1 < node.elements.size() ? ",\n" : "\n";
      }
      out += outer + "]";
      return;
    case Node::Kind::object:
      if (node.members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < node.members.size(); ++i) {
        out += inner + json_string(node.members[i].first) + ": ";
        write(out, node.members[i].second, depth + 1);
        out += i + 1 < node.members.size() ? ",\n" : "\n";
      }
      out += outer + "}";
      return;
  }
}

Node record_node(const Saved& record) {
  struct Visitor {
    Node operator()(const saved::Reg& r) const {
      Node old = scalar("null");
      if (r.old) {
        std::vector<Node> bytes;
        for (const auto b : r.old->data) bytes.push_back(number(b));
        old = array({number(r.old->type), array(std::move(bytes))});
      }
      return object({{"Reg", object({{"hklm", scalar(r.hklm ? "true" : "false")},
                                     {"path", text(r.path)},
                                     {"name", text(r.name)},
                                     {"old", std::move(old)}})}});
    }
    Node operator()(const saved::Ini& r) const {
      return object({{"Ini", object({{"section", text(r.section)},
                                     {"key", text(r.key)},
                                     {"old", optional_text(r.old)}})}});
    }
    Node operator()(const saved::Power& r) const {
      return object({{"Power", object({{"previous", text(r.previous)},
                                       {"created", optional_text(r.created)}})}});
    }
    Node operator()(const saved::Dns& r) const {
      std::vector<Node> adapters;
      for (const auto& [index, servers] : r.adapters) {
        adapters.push_back(array({number(index), text(servers)}));
      }
      return object({{"Dns", object({{"adapters", array(std::move(adapters))}})}});
    }
    Node operator()(const saved::PowerSetting& r) const {
      return object({{"PowerSetting", object({{"scheme", text(r.scheme)},
                                              {"sub", text(r.sub)},
                                              {"setting", text(r.setting)},
                                              {"ac", number(r.ac)},
                                              {"dc", number(r.dc)}})}});
    }
  };
  return std::visit(Visitor{}, record);
}

// ---- reader: strict ---------------------------------------------------------------------------

struct Unreadable {};

const json& member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) throw Unreadable{};
  return *it;
}

std::string as_string(const json& value) {
  if (!value.is_string()) throw Unreadable{};
  return value.get<std::string>();
}

std::optional<std::string> as_optional_string(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return as_string(*it);
}

std::uint64_t as_unsigned(const json& value, std::uint64_t max) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    throw Unreadable{};
  }
  const auto n = value.get<std::uint64_t>();
  if (n > max) throw Unreadable{};
  return n;
}

std::uint32_t as_u32(const json& value) {
  return static_cast<std::uint32_t>(as_unsigned(value, std::numeric_limits<std::uint32_t>::max()));
}

const json& as_array(const json& value, std::optional<std::size_t> size = std::nullopt) {
  if (!value.is_array() || (size && value.size() != *size)) throw Unreadable{};
  return value;
}

// A value the registry can hold as recorded: a defined type, with the size its type has.
bool is_recordable(std::uint32_t type, std::size_t size) {
  if (type > reg_type::highest_known || size > max_record_bytes) return false;
  switch (type) {
    case reg_type::dword:
    case reg_type::dword_big_endian: return size == 4;
    case reg_type::qword: return size == 8;
    default: return true;
  }
}

Saved read_record(const json& record) {
  if (!record.is_object() || record.size() != 1) throw Unreadable{};
  // The iterator is kept: a key read through a temporary items() proxy dangles.
  const auto only = record.begin();
  const std::string& variant = only.key();
  const json& fields = only.value();
  if (!fields.is_object()) throw Unreadable{};
  if (variant == "Reg") {
    saved::Reg r;
    const auto& hklm = member(fields, "hklm");
    if (!hklm.is_boolean()) throw Unreadable{};
    r.hklm = hklm.get<bool>();
    r.path = as_string(member(fields, "path"));
    r.name = as_string(member(fields, "name"));
    if (const auto it = fields.find("old"); it != fields.end() && !it->is_null()) {
      const auto& pair = as_array(*it, 2);
      RegValue value{as_u32(pair[0]), {}};
      const auto& bytes = as_array(pair[1]);
      if (!is_recordable(value.type, bytes.size())) throw Unreadable{};
      for (const auto& b : bytes) {
        value.data.push_back(static_cast<std::uint8_t>(as_unsigned(b, 255)));
      }
      r.old = std::move(value);
    }
    return r;
  }
  if (variant == "Ini") {
    return saved::Ini{as_string(member(fields, "section")), as_string(member(fields, "key")),
                      as_optional_string(fields, "old")};
  }
  if (variant == "Power") {
    return saved::Power{as_string(member(fields, "previous")), as_optional_string(fields, "created")};
  }
  if (variant == "Dns") {
    saved::Dns r;
    for (const auto& pair : as_array(member(fields, "adapters"))) {
      as_array(pair, 2);
      r.adapters.emplace_back(as_u32(pair[0]), as_string(pair[1]));
    }
    return r;
  }
  if (variant == "PowerSetting") {
    return saved::PowerSetting{as_string(member(fields, "scheme")), as_string(member(fields, "sub")),
                               as_string(member(fields, "setting")), as_u32(member(fields, "ac")),
                               as_u32(member(fields, "dc"))};
  }
  throw Unreadable{};
}

}  // namespace

bool is_tweak_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string backup_text(const std::vector<Saved>& records) {
  std::vector<Node> nodes;
  nodes.reserve(records.size());
  for (const auto& record : records) nodes.push_back(record_node(record));
  std::string out;
  write(out, array(std::move(nodes)), 0);
  return out;
}

std::optional<std::vector<Saved>> parse_backup(std::string_view text) {
  // The library would skip a byte-order mark; the format has none.
  if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return std::nullopt;
  const auto value = parse_strict_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  try {
    std::vector<Saved> records;
    records.reserve(value->size());
    for (const auto& record : *value) records.push_back(read_record(record));
    return records;
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The largest backup the writer makes is a few kilobytes; a larger file is not one of ours.
constexpr std::size_t backup_read_limit = std::size_t{1} << 20;

namespace {

struct FolderProblem {
  bool refused = false;  // the folder is there but is not one this program may trust
  std::string text;
};

std::expected<HeldFolder, FolderProblem> open_backup_folder(Machine& machine, BackupPlace place) {
  static constexpr std::string_view below[] = {folder_name, "backups"};
  const bool user = place == BackupPlace::user;
  const auto known = user ? machine.local_app_data() : machine.program_data();
  if (!known) {
    return std::unexpected(FolderProblem{false, user ? "Couldn't find your AppData folder" : "Couldn't find the ProgramData folder"});
  }
  const bool writable = user || machine.may_change_program_data();
  auto folder = open_folder_below(*known, below, FolderRules{writable, !user, writable});
  if (folder) return std::move(*folder);
  const auto kind = folder.error().kind;
  if (kind == FolderError::Kind::unusable) {
    if (!user) {
      return std::unexpected(FolderProblem{true, "Couldn't use the backup folder: " + folder.error().text + ". " +
                                                     std::string(unusable_protected_folder_advice)});
    }
    return std::unexpected(FolderProblem{true, "Couldn't use the backup folder: " + folder.error().text});
  }
  // Without rights the protected folder is made by nobody; only an administrator's run makes it.
  if (!user && (kind == FolderError::Kind::denied || (kind == FolderError::Kind::missing && !writable))) {
    return std::unexpected(FolderProblem{false, std::string(access_denied_text)});
  }
  return std::unexpected(FolderProblem{false, "Couldn't create backup folder: " + folder.error().text});
}

}  // namespace

std::expected<HeldFolder, std::string> backup_folder(Machine& machine, BackupPlace place) {
  auto folder = open_backup_folder(machine, place);
  if (!folder) return std::unexpected(std::move(folder.error().text));
  return std::move(*folder);
}

std::optional<std::string> refused_backup_folder(Machine& machine, BackupPlace place) {
  auto folder = open_backup_folder(machine, place);
  if (folder || !folder.error().refused) return std::nullopt;
  return std::move(folder.error().text);
}

std::expected<void, std::string> backup_folder_for_change(Machine& machine, std::string_view id) {
  const auto folder = backup_folder(machine, backup_place(id));
  if (!folder) return std::unexpected(folder.error());
  if (!folder->writable()) return std::unexpected(std::string(access_denied_text));
  return {};
}

namespace {

std::string file_name(std::string_view id) { return std::string(id) + ".json"; }

std::expected<HeldFolder, std::string> folder_of(Machine& machine, std::string_view id) {
  return backup_folder(machine, backup_place(id));
}

}  // namespace

std::expected<std::filesystem::path, std::string> backup_path(Machine& machine,
                                                              std::string_view id) {
  auto folder = folder_of(machine, id);
  if (!folder) return std::unexpected(folder.error());
  return folder->path() / path_from_utf8(file_name(id));
}

std::optional<std::vector<Saved>> load_backup(Machine& machine, std::string_view id) {
  if (!is_tweak_id(id)) return std::nullopt;
  const auto folder = folder_of(machine, id);
  if (!folder) return std::nullopt;
  const auto content = read_file_in(*folder, file_name(id), backup_read_limit);
  if (!content) return std::nullopt;
  return parse_backup(*content);
}

std::expected<void, std::string> save_backup(Machine& machine, std::string_view id,
                                             const std::vector<Saved>& records) {
  if (!is_tweak_id(id)) return std::unexpected("Unknown tweak: " + std::string(id));
  const auto text = backup_text(records);
  const auto folder = folder_of(machine, id);
  if (!folder) return std::unexpected(folder.error());
  if (!folder->writable()) return std::unexpected(std::string(access_denied_text));
  // What a killed save left behind goes when the next one is made; reads leave the folder be.
  sweep_atomic_write_leftovers(folder->path());
  if (auto written = write_file_in(*folder, file_name(id), text); !written) {
    return std::unexpected("Couldn't save backup: " + written.error());
  }
  return {};
}

void delete_backup(Machine& machine, std::string_view id) { (void)remove_backup(machine, id); }

std::expected<void, std::string> remove_backup(Machine& machine, std::string_view id) {
  if (!is_tweak_id(id)) return {};
  const auto folder = folder_of(machine, id);
  if (!folder) return std::unexpected(folder.error());
  if (!folder->writable()) return std::unexpected(std::string(access_denied_text));
  if (auto removed = remove_file_in(*folder, file_name(id)); !removed) {
    return std::unexpected("Couldn't remove the backup: " + removed.error());
  }
  return {};
}

bool backup_exists(Machine& machine, std::string_view id) {
  if (!is_tweak_id(id)) return false;
  const auto folder = folder_of(machine, id);
  return folder && entry_exists_in(*folder, file_name(id));
}

std::expected<void, std::string> set_aside_backup(Machine& machine, std::string_view id) {
  if (!is_tweak_id(id)) return std::unexpected("Unknown tweak: " + std::string(id));
  const auto folder = folder_of(machine, id);
  if (!folder) return std::unexpected(folder.error());
  if (auto moved = rename_in(*folder, file_name(id), file_name(id) + ".unusable"); !moved) {
    return std::unexpected("Couldn't set aside an unusable backup: " + moved.error());
  }
  return {};
}

}  // namespace kite
