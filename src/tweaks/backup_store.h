#pragma once
// What a tweak replaced, kept as one backup file per tweak identifier. The set of backup files
// is at once the undo log and the list of tweaks that are switched on.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/held_folder.h"
#include "platform/machine.h"

namespace kite {

namespace saved {

// A registry value, or a marker record whose path names no key.
struct Reg {
  bool hklm = false;
  std::string path;
  std::string name;
  std::optional<RegValue> old;  // absent: the value did not exist
  friend bool operator==(const Reg&, const Reg&) = default;
};

// A key of the game's settings file.
struct Ini {
  std::string section;
  std::string key;
  std::optional<std::string> old;
  friend bool operator==(const Ini&, const Ini&) = default;
};

// The power scheme that was active, and the one the tweak created.
struct Power {
  std::string previous;
  std::optional<std::string> created;
  friend bool operator==(const Power&, const Power&) = default;
};

// Each changed adapter's interface index and its previous DNS server list.
struct Dns {
  std::vector<std::pair<std::uint32_t, std::string>> adapters;
  friend bool operator==(const Dns&, const Dns&) = default;
};

// One power setting's previous value indexes.
struct PowerSetting {
  std::string scheme;
  std::string sub;
  std::string setting;
  std::uint32_t ac = 0;
  std::uint32_t dc = 0;
  friend bool operator==(const PowerSetting&, const PowerSetting&) = default;
};

}  // namespace saved

using Saved = std::variant<saved::Reg, saved::Ini, saved::Power, saved::Dns, saved::PowerSetting>;

// A non-empty text of lower-case ASCII letters, digits and underscores.
bool is_tweak_id(std::string_view id);

// Where a tweak's backup is kept. The program usually runs as administrator while the user's own
// folders stay writable by anything the user runs, and a record cannot tell an honest prior
// value from a planted one: so only a tweak whose records are all the user's own settings keeps
// its backup in the user's folder, {local application data}\KiteZozovovaz\backups. Every other
// one (whose revert writes HKEY_LOCAL_MACHINE or runs a system tool) keeps it in the protected
// folder, {program data}\KiteZozovovaz\backups, which only administrators can change.
enum class BackupPlace : std::uint8_t { user, protected_folder };

// Added to the refusal of a protected folder that someone else made or can change: such a folder
// is never taken over, so until it is gone every tweak kept there stays refused.
inline constexpr std::string_view unusable_protected_folder_advice =
    "Delete that folder as an administrator, then try again: Kite Zozovovaz makes it anew, "
    "changeable by administrators only.";

// The folder, created with its parents when this process may write it. Neither it nor a folder
// between it and the known folder may be a link; the protected one must be the administrators'.
std::expected<HeldFolder, std::string> backup_folder(Machine& machine, BackupPlace place);
// The file of this tweak's backup, in the folder its mechanism keeps it in.
std::expected<std::filesystem::path, std::string> backup_path(Machine& machine,
                                                              std::string_view id);
// Nothing when there is no backup, or it cannot be read or parsed: to every caller an
// unreadable backup is the same as none.
std::optional<std::vector<Saved>> load_backup(Machine& machine, std::string_view id);
// Published whole: the file is always the previous backup or the new one, never a torn one.
std::expected<void, std::string> save_backup(Machine& machine, std::string_view id,
                                             const std::vector<Saved>& records);
// Ignores a failure: for a call that undoes a backup it has just made.
void delete_backup(Machine& machine, std::string_view id);
// The same, with the reason when the file cannot be removed; a file that is not there is no
// failure.
std::expected<void, std::string> remove_backup(Machine& machine, std::string_view id);

// Why a backup folder that is there cannot be trusted (a link, or others may change it), with
// what to do about it; nothing when it can be used, or simply is not there.
std::optional<std::string> refused_backup_folder(Machine& machine, BackupPlace place);
// The folder that keeps this tweak's backup, usable for a change: there (or made now), trusted,
// and writable by this run. Checked before anything changes, so no change is left unrecorded.
std::expected<void, std::string> backup_folder_for_change(Machine& machine, std::string_view id);

// Whether a backup file (readable or not) is there for this tweak.
bool backup_exists(Machine& machine, std::string_view id);
// Renames the tweak's backup to "{id}.json.unusable" in the same folder (replacing an older one),
// which the applied list does not show.
std::expected<void, std::string> set_aside_backup(Machine& machine, std::string_view id);
inline constexpr std::string_view set_aside_notice =
    "An earlier backup of this tweak could not be used and was set aside.";

// The file format: the indented layout the writer always produces, and the strict reader. A
// registry record is unreadable when its type is none the registry defines, a REG_DWORD is not
// 4 bytes, a REG_QWORD not 8, or its data exceeds max_record_bytes.
inline constexpr std::size_t max_record_bytes = 64 * 1024;
std::string backup_text(const std::vector<Saved>& records);
std::optional<std::vector<Saved>> parse_backup(std::string_view text);

}  // namespace kite
