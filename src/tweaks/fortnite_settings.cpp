#include "tweaks/fortnite_settings.h"

#include <algorithm>
#include <array>

#include "platform/files.h"
#include "platform/text.h"
#include "tweaks/backup_trust.h"

namespace kite {
namespace {

constexpr std::string_view game = "/Script/FortniteGame.FortGameUserSettings";
constexpr std::string_view scalability = "ScalabilityGroups";
constexpr std::string_view rhi = "D3DRHIPreference";

struct TweakEdit {
  std::string_view id;
  IniEdit edit;
};

constexpr TweakEdit edits_table[] = {
    {"fn_performance_mode", {rhi, "PreferredRHI", "dx11"}},
    {"fn_performance_mode", {rhi, "PreferredFeatureLevel", "es31"}},
    {"fn_competitive", {scalability, "sg.ResolutionQuality", "100.000000"}},
    {"fn_competitive", {scalability, "sg.ViewDistanceQuality", "3"}},
    {"fn_competitive", {scalability, "sg.AntiAliasingQuality", "0"}},
    {"fn_competitive", {scalability, "sg.ShadowQuality", "0"}},
    {"fn_competitive", {scalability, "sg.GlobalIlluminationQuality", "0"}},
    {"fn_competitive", {scalability, "sg.ReflectionQuality", "0"}},
    {"fn_competitive", {scalability, "sg.PostProcessQuality", "0"}},
    {"fn_competitive", {scalability, "sg.EffectsQuality", "0"}},
    {"fn_competitive", {scalability, "sg.FoliageQuality", "0"}},
    {"fn_competitive", {scalability, "sg.ShadingQuality", "0"}},
    {"fn_no_motion_blur", {game, "bMotionBlur", "False"}},
    {"fn_no_motion_blur", {game, "bShowGrass", "False"}},
    {"fn_low_textures", {scalability, "sg.TextureQuality", "0"}},
    {"fn_uncap_fps", {game, "FrameRateLimit", "0.000000"}},
    {"fn_vsync_off", {game, "bUseVSync", "False"}},
    {"fn_fullscreen", {game, "FullscreenMode", "0"}},
    {"fn_fullscreen", {game, "LastConfirmedFullscreenMode", "0"}},
    {"fn_fullscreen", {game, "PreferredFullscreenMode", "0"}},
    {"fn_show_fps", {game, "bShowFPS", "True"}},
    {"fn_disable_replays", {game, "bShouldSaveReplay", "False"}},
    {"fn_disable_replays", {game, "bRecordFortniteReplays", "False"}},
    {"fn_disable_cosmetics_streaming", {game, "bStreamCosmeticContent", "False"}},
};

constexpr std::array<std::string_view, 10> tweak_ids = {
    "fn_performance_mode", "fn_competitive",  "fn_no_motion_blur", "fn_low_textures",
    "fn_uncap_fps",        "fn_vsync_off",    "fn_fullscreen",     "fn_show_fps",
    "fn_disable_replays",  "fn_disable_cosmetics_streaming",
};

constexpr std::string_view updated_text = "Fortnite settings updated";
constexpr std::string_view no_app_data_text = "Couldn't find your AppData folder";
constexpr std::string_view not_found_text =
    "Fortnite's settings file wasn't found. Launch Fortnite once, close it, then try again.";

// ---- white space as the file's text knows it: Unicode White_Space ----

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point a UTF-8 sequence stands for; anything malformed is no white space.
char32_t code_point(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  constexpr char32_t malformed = 0xFFFD;
  switch (sequence.size()) {
    case 1: return byte(0) < 0x80 ? byte(0) : malformed;
    case 2: return (byte(0) & 0xE0) == 0xC0 ? (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu) : malformed;
    case 3:
      return (byte(0) & 0xF0) == 0xE0
                 ? (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu)
                 : malformed;
    default: return malformed;  // four-byte code points hold no white space
  }
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t white_prefix_length(std::string_view text) {
  std::size_t n = 1;
  while (n < text.size() && n < 4 && is_continuation(text[n])) ++n;
  return is_white_space(code_point(text.substr(0, n))) ? n : 0;
}

std::size_t white_suffix_length(std::string_view text) {
  std::size_t n = 1;
  while (n < text.size() && n < 4 && is_continuation(text[text.size() - n])) ++n;
  return is_white_space(code_point(text.substr(text.size() - n))) ? n : 0;
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const auto n = white_prefix_length(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  while (!text.empty()) {
    const auto n = white_suffix_length(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

bool is_blank(std::string_view line) { return trim(line).empty(); }

bool is_key_line(std::string_view line, std::string_view key) {
  const auto eq = line.find('=');
  return eq != std::string_view::npos && trim(line.substr(0, eq)) == key;
}

// The section's first line for the key.
std::optional<std::size_t> find_key(std::span<const std::string> lines, IniSection section,
                                    std::string_view key) {
  for (std::size_t i = section.header + 1; i < section.end; ++i) {
    if (is_key_line(lines[i], key)) return i;
  }
  return std::nullopt;
}

std::string key_line(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + std::string(value);
}

}  // namespace

std::span<const std::string_view> fortnite_tweak_ids() { return tweak_ids; }

std::vector<IniEdit> fortnite_edits(std::string_view id) {
  std::vector<IniEdit> edits;
  for (const TweakEdit& row : edits_table) {
    if (row.id == id) edits.push_back(row.edit);
  }
  return edits;
}

IniDoc decode_ini(std::string_view bytes) {
  IniDoc doc;
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    doc.utf16 = true;
    const auto units = (bytes.size() - 2) / 2 * 2;  // an odd last byte is no code unit
    text = utf8_replacing_lone_surrogates(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2, units);
  } else {
    doc.utf8_mark = bytes.starts_with("\xEF\xBB\xBF");
    if (doc.utf8_mark) bytes.remove_prefix(3);
    text = utf8_lossy(bytes);
  }
  doc.crlf = text.find("\r\n") != std::string::npos;
  // An empty file has no last line to end; lines added to it end as usual.
  doc.final_line_end = text.empty() || text.ends_with('\n');
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(lf + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    doc.lines.emplace_back(line);
  }
  return doc;
}

std::string encode_ini(const IniDoc& doc) {
  const std::string_view separator = doc.crlf ? "\r\n" : "\n";
  std::string text;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    text += doc.lines[i];
    if (i + 1 < doc.lines.size() || doc.final_line_end) text += separator;
  }
  // Written without a mark, UTF-8 text that itself begins with U+FEFF would be read as having
  // one and lose that character; a mark in front keeps it.
  if (!doc.utf16) {
    return doc.utf8_mark || text.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" + text : text;
  }
  const auto units = utf16le_bytes(text);
  std::string bytes = "\xFF\xFE";
  bytes.append(units.begin(), units.end());
  return bytes;
}

std::optional<IniSection> find_section(std::span<const std::string> lines, std::string_view section) {
  const std::string header = "[" + std::string(section) + "]";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!equal_ignoring_ascii_case(trim(lines[i]), header)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !trim_start(lines[end]).starts_with('[')) ++end;
    return IniSection{i, end};
  }
  return std::nullopt;
}

std::optional<std::string> ini_value(const IniDoc& doc, std::string_view section, std::string_view key) {
  const auto found = find_section(doc.lines, section);
  if (!found) return std::nullopt;
  const auto line = find_key(doc.lines, *found, key);
  if (!line) return std::nullopt;
  const std::string& text = doc.lines[*line];
  return text.substr(text.find('=') + 1);
}

void set_ini_value(IniDoc& doc, std::string_view section, std::string_view key,
                   std::optional<std::string_view> value) {
  const auto found = find_section(doc.lines, section);
  const auto line = found ? find_key(doc.lines, *found, key) : std::nullopt;
  const auto at = [&](std::size_t i) { return doc.lines.begin() + static_cast<std::ptrdiff_t>(i); };
  if (!value) {
    if (line) doc.lines.erase(at(*line));
    return;
  }
  if (line) {
    std::string& text = doc.lines[*line];
    text = text.substr(0, text.find('=') + 1) + std::string(*value);
    return;
  }
  if (found) {
    // Blank lines that part the section from the next one stay after the new line.
    std::size_t insert = found->end;
    while (insert - 1 > found->header && is_blank(doc.lines[insert - 1])) --insert;
    doc.lines.insert(at(insert), key_line(key, *value));
    return;
  }
  if (!doc.lines.empty() && !is_blank(doc.lines.back())) doc.lines.emplace_back();
  doc.lines.push_back("[" + std::string(section) + "]");
  doc.lines.push_back(key_line(key, *value));
}

void remove_section_if_empty(IniDoc& doc, std::string_view section, bool blank_before) {
  const auto found = find_section(doc.lines, section);
  if (!found) return;
  for (std::size_t i = found->header + 1; i < found->end; ++i) {
    if (!is_blank(doc.lines[i])) return;
  }
  std::size_t from = found->header;
  if (blank_before && from > 0 && is_blank(doc.lines[from - 1])) --from;
  const auto at = [&](std::size_t i) { return doc.lines.begin() + static_cast<std::ptrdiff_t>(i); };
  doc.lines.erase(at(from), at(found->end));
}

std::expected<GameSettingsFile, std::string> fortnite_settings_path(Machine& machine) {
  static constexpr std::string_view below[] = {"FortniteGame", "Saved", "Config", "WindowsClient"};
  static constexpr std::string_view name = "GameUserSettings.ini";
  const auto local = machine.local_app_data();
  if (!local) return std::unexpected(std::string(no_app_data_text));
  auto folder = open_folder_below(*local, below, FolderRules{false, false, true});
  if (!folder) {
    if (folder.error().kind == FolderError::Kind::missing) return std::unexpected(std::string(not_found_text));
    return std::unexpected("Couldn't use Fortnite's settings folder: " + folder.error().text);
  }
  if (is_link_in(*folder, name)) {
    return std::unexpected("Couldn't use Fortnite's settings file: " + path_to_utf8(folder->path() / name) +
                           " is a link, so it is not used");
  }
  auto file = path_in(*folder, name);
  if (!file_attributes(file)) return std::unexpected(std::string(not_found_text));
  return GameSettingsFile{std::move(*folder), std::move(file)};
}

std::expected<IniDoc, std::string> read_ini(Machine& machine, const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return std::unexpected(registry_error_text(machine, bytes.error()));
  return decode_ini(*bytes);
}

std::expected<void, std::string> write_ini(Machine& machine, const std::filesystem::path& file,
                                           const IniDoc& doc) {
  const std::string bytes = encode_ini(doc);
  const auto attributes = file_attributes(file);
  if (!attributes) return std::unexpected(registry_error_text(machine, attributes.error()));
  // Windows refuses to replace a read-only file, so the flag is off for the moment of the write.
  const bool read_only = is_read_only(*attributes);
  if (read_only) {
    if (auto cleared = set_file_attributes(file, without_read_only(*attributes)); !cleared) {
      return std::unexpected(registry_error_text(machine, cleared.error()));
    }
  }
  const auto written = replace_file(file, bytes);
  if (read_only) (void)set_file_attributes(file, *attributes);
  if (!written) return std::unexpected(registry_error_text(machine, written.error()));
  return {};
}

TweakResult apply_fortnite_edits(Machine& machine, std::string_view id, std::span<const IniEdit> edits) {
  const auto file = fortnite_settings_path(machine);
  if (!file) return std::unexpected(file.error());
  auto doc = read_ini(machine, file->path);
  if (!doc) return std::unexpected(doc.error());

  // The first backup wins; every former value is taken before any edit.
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  if (!backup->existed) {
    std::vector<Saved> records;
    for (const IniEdit& edit : edits) {
      records.push_back(saved::Ini{std::string(edit.section), std::string(edit.key),
                                   ini_value(*doc, edit.section, edit.key)});
    }
    // Sections the edits will append, each once, and whether a blank line goes before it.
    IniDoc after = *doc;
    for (const IniEdit& edit : edits) {
      if (find_section(after.lines, edit.section)) continue;
      const bool blank = !after.lines.empty() && !is_blank(after.lines.back());
      records.push_back(saved::Ini{std::string(edit.section), std::string(created_section_key),
                                   blank ? std::optional<std::string>("") : std::nullopt});
      set_ini_value(after, edit.section, edit.key, edit.value);
    }
    if (auto saved = save_backup(machine, id, records); !saved) {
      return std::unexpected(backup->with_notice(saved.error()));
    }
  }

  for (const IniEdit& edit : edits) set_ini_value(*doc, edit.section, edit.key, edit.value);
  if (auto written = write_ini(machine, file->path, *doc); !written) {
    // The file is written whole or not at all, so it is unchanged: a backup made by this call
    // would show the tweak as on.
    if (!backup->existed) delete_backup(machine, id);
    return std::unexpected(backup->with_notice(written.error()));
  }
  return backup->with_notice(std::string(updated_text));
}

TweakResult apply_fortnite_tweak(Machine& machine, std::string_view id) {
  const auto edits = fortnite_edits(id);
  return apply_fortnite_edits(machine, id, edits);
}

std::expected<void, std::string> put_back_fortnite(Machine& machine, std::string_view,
                                                   std::span<const Saved> records) {
  std::optional<GameSettingsFile> file;
  std::optional<IniDoc> doc;
  for (const Saved& record : records) {
    const auto* ini = std::get_if<saved::Ini>(&record);
    if (!ini) continue;
    if (!doc) {
      auto located = fortnite_settings_path(machine);
      if (!located) return std::unexpected(located.error());
      file.emplace(std::move(*located));
      auto read = read_ini(machine, file->path);
      if (!read) return std::unexpected(read.error());
      doc = std::move(*read);
    }
    if (ini->key != created_section_key) set_ini_value(*doc, ini->section, ini->key, ini->old);
  }
  // Sections the tweak appended go last, in reverse, once their keys are gone.
  for (auto it = records.rbegin(); doc && it != records.rend(); ++it) {
    const auto* ini = std::get_if<saved::Ini>(&*it);
    if (ini && ini->key == created_section_key) remove_section_if_empty(*doc, ini->section, ini->old.has_value());
  }
  if (doc) return write_ini(machine, file->path, *doc);
  return {};
}

std::string_view fortnite_settings_lock(std::string_view) { return "fortnite_settings"; }

bool is_own_fortnite_record(std::string_view id, const Saved& record) {
  const auto* ini = std::get_if<saved::Ini>(&record);
  if (!ini) return false;
  // A value read from the file never holds a line feed; one that does would add lines.
  if (ini->old && ini->old->find('\n') != std::string::npos) return false;
  if (ini->key == created_section_key) {
    if (ini->old && !ini->old->empty()) return false;
    return std::ranges::any_of(edits_table, [&](const TweakEdit& row) {
      return row.id == id && row.edit.section == ini->section;
    });
  }
  return std::ranges::any_of(edits_table, [&](const TweakEdit& row) {
    return row.id == id && row.edit.section == ini->section && row.edit.key == ini->key;
  });
}

std::vector<SettingView> inspect_fortnite(Readings& now, std::string_view id, const std::vector<Saved>* trusted) {
  std::optional<IniDoc> doc;
  if (const auto file = fortnite_settings_path(now.machine())) {
    if (auto read = read_ini(now.machine(), file->path)) doc = std::move(*read);
  }
  std::vector<SettingView> rows;
  for (const IniEdit& edit : fortnite_edits(id)) {
    SettingView row{"GameUserSettings.ini" + std::string(setting_separator) + "[" + std::string(edit.section) + "] " +
                        std::string(edit.key),
                    std::nullopt, std::string(edit.value), std::nullopt, false};
    for (const Saved& record : trusted ? *trusted : std::vector<Saved>{}) {
      const auto* ini = std::get_if<saved::Ini>(&record);
      if (ini && ini->key != created_section_key && ini->section == edit.section && ini->key == edit.key) row.before = ini->old.value_or(std::string(not_set_text));
    }
    if (doc) {
      const auto value = ini_value(*doc, edit.section, edit.key);
      row.now = value ? std::string(trim_white(*value)) : std::string(not_set_text);
      row.holds = value && trim_white(*value) == edit.value;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// True for each of the row's tweaks.
bool every_tweak(std::string_view) { return true; }

}  // namespace

constexpr Mechanism fortnite_settings_mechanism{
    .name = "game settings file",
    .ids = &fortnite_tweak_ids,
    .apply = &apply_fortnite_tweak,
    .put_back = &without_notice<&put_back_fortnite>,
    .trusts = &is_own_fortnite_record,
    .lock_key = &fortnite_settings_lock,
    .inspect = &inspect_fortnite,
    // Every record is a key of the user's own settings file.
    .user_records_only = &every_tweak,
    .user_settings = &every_tweak,
};
static_assert(has_every_part(fortnite_settings_mechanism));

}  // namespace kite
