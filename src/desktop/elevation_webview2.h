#pragma once
// What kite.exe does differently when it runs elevated ("Run as administrator"): the browser's
// data folder belongs to the user of the desktop, whose unelevated rights the runtime's
// processes may have, and links open through the desktop's unelevated shell, so no web page
// ever runs in an elevated browser. The data folder is claimed for one instance at a time.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/desktop_host.h"
#include "platform/unique_owner.h"

namespace kite::win32 {

// Whether this process's token is elevated.
bool process_is_elevated();

// The local application data folder of the user who owns the desktop shell: through the shell
// process's token where it can be read, otherwise through the session's user and that user's
// profile (an elevated account that is not the desktop's may not read the shell's token).
// Absent without a shell; an error when the shell's user cannot be found.
std::expected<std::optional<std::filesystem::path>, std::string> desktop_user_local_app_data();

// The local application data folder in the profile of the account with this SID, as the
// system's profile list records it.
std::expected<std::filesystem::path, std::string> profile_local_app_data(std::wstring_view sid);

// The SID of the user signed in to this process's session.
std::expected<std::wstring, std::string> session_user_sid();

// Hands the address to the desktop shell, which opens it with the user's default handler and
// the shell's own, unelevated rights. The shell only takes the request, so first the address's
// scheme must have a program that opens it. Error: the user's sentence.
std::expected<void, std::string> open_through_desktop_shell(std::wstring_view address);

// A browser data folder held by this instance until lock is closed.
struct ClaimedFolder {
  std::filesystem::path folder;
  Handle lock;
};

// Name of the lock file in a claimed folder.
inline constexpr wchar_t folder_lock_name[] = L"kite-instance.lock";

// The folder, or when another instance holds it the sibling for this kind of instance
// ("-Elevated" or "-Unelevated" appended to its name), created if missing: an elevated and an
// unelevated instance never share one at once. Walked down to from its known folder without
// following a link, and the lock file is never opened through one. Error: both are held or
// cannot be made.
std::expected<ClaimedFolder, std::string> claim_data_folder(const FolderBelow& folder, bool elevated);

}  // namespace kite::win32
