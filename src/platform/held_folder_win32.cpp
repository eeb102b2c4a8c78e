#include <windows.h>
// after windows.h, which they build on
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/win32_text.h"

namespace kite {

namespace {

namespace fs = std::filesystem;

using win32::Handle;

// Every folder from the known one down, held without FILE_SHARE_DELETE: while the handles are
// open none of them can be renamed, removed or swapped for a link, so paths below them keep
// naming what was checked.
struct HandlesState final : HeldFolder::State {
  std::vector<Handle> chain;
};

std::unexpected<std::string> failure(DWORD code) { return std::unexpected(win32::system_message(code)); }

std::expected<void, std::string> check_writable(const HeldFolder& folder) {
  if (!folder.writable()) return std::unexpected(std::string(read_only_folder_text));
  return {};
}

Handle open_folder(const fs::path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return Handle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
}

// Owner Administrators; SYSTEM and Administrators may do anything, everyone else read and list;
// nothing inherited from the folder above, and all of it passed on to what is made inside.
constexpr wchar_t protected_sddl[] =
    L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)";

bool make_folder(const fs::path& path, bool protect) {
  if (!protect) return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(protected_sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL made = ::CreateDirectoryW(path.c_str(), &attributes);
  const DWORD code = ::GetLastError();
  ::LocalFree(descriptor);
  ::SetLastError(code);
  return made != 0;
}

// Wine keeps no security descriptors of files: it reports the Unix owner as the owner, and a
// Wine process has no rights that its Unix user lacks, so there the process's own user is the
// administrator.
bool is_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool is_own_user(PSID sid) {
  Handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
  std::vector<std::byte> buffer(512);
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
    return false;
  }
  return ::EqualSid(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, sid) != 0;
}

bool is_trusted_owner(PSID sid) {
  return ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
         (is_wine() && is_own_user(sid));
}

// Rights that let their holder put, replace or remove what is in the folder, or give itself
// those rights.
constexpr ACCESS_MASK changing_rights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The owner is an administrator (or the system), and nobody else may change the folder.
bool is_administrators_folder(const Handle& folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // No list at all grants everyone everything.
  bool trusted = owner != nullptr && dacl != nullptr && is_trusted_owner(owner);
  for (DWORD i = 0; trusted && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) {
      trusted = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & changing_rights) == 0) continue;
    auto* sid = const_cast<DWORD*>(&allowed->SidStart);
    if (!::EqualSid(sid, owner) && !is_trusted_owner(sid)) trusted = false;
  }
  ::LocalFree(descriptor);
  return trusted;
}

using Kind = FolderError::Kind;

std::unexpected<FolderError> folder_error(Kind kind, std::string text) {
  return std::unexpected(FolderError{kind, std::move(text)});
}

std::unexpected<FolderError> system_error(const fs::path& path, DWORD code, std::string_view doing = {}) {
  const Kind kind = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Kind::missing
                    : code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_OWNER  ? Kind::denied
                                                                                  : Kind::failed;
  return folder_error(kind, std::string(doing) + win32::narrow(path.native()) + ": " + win32::system_message(code));
}

std::expected<Handle, FolderError> open_below(const fs::path& path, const FolderRules& rules) {
  Handle folder = open_folder(path, false);
  if (!folder) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND || !rules.create) return system_error(path, code);
    if (!make_folder(path, rules.protect) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return system_error(path, ::GetLastError(), "Couldn't create ");
    }
    folder = open_folder(path, false);
    if (!folder) return system_error(path, ::GetLastError());
  }
  const std::string name = win32::narrow(path.native());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return system_error(path, ::GetLastError());
  }
  // A junction, a symbolic link or any other reparse point ends the walk here.
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return folder_error(Kind::unusable, name + " is a link, so it is not used");
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return folder_error(Kind::failed, name + " is not a folder");
  }
  if (rules.protect && !is_administrators_folder(folder)) {
    return folder_error(Kind::unusable, name + " can be changed by other users than the administrators, so it is not used");
  }
  return folder;
}

fs::path in(const HeldFolder& folder, std::string_view name) { return folder.path() / win32::wide(name); }

}  // namespace

std::expected<HeldFolder, FolderError> open_folder_below(const fs::path& known,
                                                         std::span<const std::string_view> names,
                                                         const FolderRules& rules) {
  auto state = std::make_unique<HandlesState>();
  Handle top = open_folder(known, true);
  if (!top) return system_error(known, ::GetLastError());
  state->chain.push_back(std::move(top));
  fs::path path = known;
  for (const auto name : names) {
    path /= win32::wide(name);
    auto next = open_below(path, rules);
    if (!next) return std::unexpected(next.error());
    state->chain.push_back(std::move(*next));
  }
  return HeldFolder(path, std::move(state), rules.writable);
}

std::filesystem::path path_in(const HeldFolder& folder, std::string_view name) {
  return name.empty() ? folder.path() : in(folder, name);
}

bool is_link_in(const HeldFolder& folder, std::string_view name) {
  const DWORD attributes = ::GetFileAttributesW(in(folder, name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::expected<std::string, std::string> read_file_in(const HeldFolder& folder, std::string_view name,
                                                     std::size_t limit) {
  // Held without FILE_SHARE_DELETE while it is read, so it cannot be swapped for a link meanwhile.
  Handle file(::CreateFileW(in(folder, name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
  if (!file) return failure(::GetLastError());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return failure(::GetLastError());
  }
  // A link is never read through.
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return failure(ERROR_CANT_ACCESS_FILE);
  return read_file(in(folder, name), limit);
}

std::expected<void, std::string> write_file_in(const HeldFolder& folder, std::string_view name,
                                               std::string_view bytes) {
  if (auto ok = check_writable(folder); !ok) return ok;
  return write_file_atomic(in(folder, name), bytes);
}

std::expected<void, std::string> remove_file_in(const HeldFolder& folder, std::string_view name) {
  if (auto ok = check_writable(folder); !ok) return ok;
  // DeleteFileW removes a link as itself, never what it points to.
  if (!::DeleteFileW(in(folder, name).c_str())) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return failure(code);
  }
  return {};
}

std::expected<void, std::string> rename_in(const HeldFolder& folder, std::string_view from,
                                           std::string_view to) {
  if (auto ok = check_writable(folder); !ok) return ok;
  if (!::MoveFileExW(in(folder, from).c_str(), in(folder, to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return failure(::GetLastError());
  }
  return {};
}

bool entry_exists_in(const HeldFolder& folder, std::string_view name) {
  return ::GetFileAttributesW(in(folder, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::expected<std::vector<std::string>, std::string> list_names_in(const HeldFolder& folder) {
  return list_names(folder.path());
}

}  // namespace kite
