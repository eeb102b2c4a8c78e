#pragma once
// The game's own settings file, GameUserSettings.ini: [section] headers and key=value lines,
// edited in the encoding and line ends the file had. The document model and its edits are pure;
// only fortnite_settings_path, read_ini and write_ini touch the file system.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/held_folder.h"
#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/inspect.h"
#include "tweaks/mechanisms.h"

namespace kite {

struct IniEdit {
  std::string_view section;  // the name between the brackets
  std::string_view key;
  std::string_view value;
};

// The file in memory.
struct IniDoc {
  std::vector<std::string> lines;  // UTF-8, without line terminators
  bool utf16 = false;              // UTF-16LE with a byte-order mark
  bool crlf = false;               // the text held at least one CR LF
  bool utf8_mark = false;          // UTF-8 after a byte-order mark
  bool final_line_end = true;      // the last line ends with a line end
  friend bool operator==(const IniDoc&, const IniDoc&) = default;
};

// The header line and the index one past the section's last body line.
struct IniSection {
  std::size_t header = 0;
  std::size_t end = 0;
  friend bool operator==(const IniSection&, const IniSection&) = default;
};

// The ten tweaks of the game's settings file, and the edits of one of them in order (none for
// any other id).
std::span<const std::string_view> fortnite_tweak_ids();
std::vector<IniEdit> fortnite_edits(std::string_view id);

// ---- the document model (no file access) ----

// UTF-16LE after FF FE (an odd last byte ignored), otherwise UTF-8 with an optional mark;
// invalid sequences become U+FFFD.
IniDoc decode_ini(std::string_view bytes);
// Lines joined and ended by the document's separator, in its encoding (UTF-8 never gets a mark).
std::string encode_ini(const IniDoc& doc);

// The header matches with surrounding white space and ASCII letters in either case.
std::optional<IniSection> find_section(std::span<const std::string> lines, std::string_view section);
// Everything after the first = of the section's first line for the key, untrimmed.
std::optional<std::string> ini_value(const IniDoc& doc, std::string_view section, std::string_view key);
// Replaces the value after the key line's first = (the key and its spacing stay as they were),
// inserts the line after the section's last non-blank line, or appends the section; without a
// value the key's line is removed.
void set_ini_value(IniDoc& doc, std::string_view section, std::string_view key,
                   std::optional<std::string_view> value);

// ---- the file ----

// The file in its folder, which is held while the file is read and written.
struct GameSettingsFile {
  HeldFolder folder;
  std::filesystem::path path;  // reaches the file in that very folder
};

// {local application data}\FortniteGame\Saved\Config\WindowsClient\GameUserSettings.ini,
// walked down to from the known folder without following a link; a file that is a link is
// refused, so that nothing the user planted sends the elevated program's write elsewhere.
std::expected<GameSettingsFile, std::string> fortnite_settings_path(Machine& machine);
std::expected<IniDoc, std::string> read_ini(Machine& machine, const std::filesystem::path& file);
// Published whole over the old file, whose attributes (read-only included) it keeps.
std::expected<void, std::string> write_ini(Machine& machine, const std::filesystem::path& file,
                                           const IniDoc& doc);

// Records every edited key's former value (first backup wins), then edits and writes the file.
TweakResult apply_fortnite_edits(Machine& machine, std::string_view id, std::span<const IniEdit> edits);

// ---- the mechanism ----

TweakResult apply_fortnite_tweak(Machine& machine, std::string_view id);
// Reads the file once, puts every key back in record order (removing keys that had been absent)
// and writes it once.
std::expected<void, std::string> put_back_fortnite(Machine& machine, std::string_view id,
                                                   std::span<const Saved> records);
// A section the tweak appended, recorded as an Ini record of the section with an empty key: its
// `old` is "" when a blank line was added before it, null when not. Its revert removes the
// section again while nothing but blank lines is left in it.
inline constexpr std::string_view created_section_key = "";
// Removes the section, and the blank line put before it, when only blank lines are left in it.
void remove_section_if_empty(IniDoc& doc, std::string_view section, bool blank_before);

// An Ini record of one of the tweak's own keys, holding a value a line of the file can hold, or
// of a section one of them is in.
bool is_own_fortnite_record(std::string_view id, const Saved& record);

// One row per edited key: its former value from the record, the value set, and the value the
// file holds now ("not set" without the key; none when the file cannot be read).
std::vector<SettingView> inspect_fortnite(Readings& now, std::string_view id, const std::vector<Saved>* trusted);

// All ten tweaks edit one file, so they share one lock.
std::string_view fortnite_settings_lock(std::string_view id);

// The row of the mechanism table that serves the game settings file tweaks.
extern const Mechanism fortnite_settings_mechanism;

}  // namespace kite
