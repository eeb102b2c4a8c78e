#pragma once
// The page's side of the channel to its host: the script injected before any page script,
// the request it posts ({id, cmd, args} as JSON text), where each name goes, the script that
// settles the page's promise with the answer, and the one handler both desktop hosts hand the
// page's messages to.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/commands.h"
#include "lib/entry_rules.h"

namespace kite {

struct PageRequest {
  std::uint64_t id = 0;
  std::string cmd;
  nlohmann::json args;  // an object when the page sent one
  // Set when the id could be read but the rest could not (text that is not JSON, such as a
  // lone surrogate, or arguments nested too deep): the page is answered with this refusal.
  std::string unreadable;
};

// Arguments nested deeper than this are refused: copying and checking them walks the nesting.
inline constexpr int max_page_nesting = 32;

// Error: why the text is not a request (the page cannot be answered without an id).
std::expected<PageRequest, std::string> decode_page_request(std::string_view text);

// Reserved names of the host's own operations.
inline constexpr std::string_view window_minimize = "host.minimize";
inline constexpr std::string_view window_toggle_maximize = "host.toggle_maximize";
inline constexpr std::string_view window_close = "host.close";
inline constexpr std::string_view window_start_dragging = "host.start_dragging";
inline constexpr std::string_view opener_open_url = "host.open_url";
// The system's save and open dialogs, for profile files. The page hands over a suggested name
// and the text to save, and gets back only the name of the file the user chose, never a path.
inline constexpr std::string_view dialog_save_file = "host.save_file";
inline constexpr std::string_view dialog_open_file = "host.open_file";

enum class WindowOp : std::uint8_t { minimize, toggle_maximize, close, start_dragging };

struct ToBridge {  // a command of the table: the bridge decodes and answers it
  const Command* command = nullptr;
};
struct OpenUrl {
  std::string url;  // http or https
};
struct SaveFile {
  std::string suggested_name;  // a bare file name, safe on every system
  std::string text;
};
struct OpenFile {};
struct Refused {
  std::string error;
};
using PageCall = std::variant<ToBridge, WindowOp, OpenUrl, SaveFile, OpenFile, Refused>;

// Where a request goes. Names outside the command table and the reserved names are refused
// here and reach nothing.
PageCall route_page_call(const PageRequest& request);

// Addresses the link opener hands to the user's default handler: http and https with a host, no
// user information, and no white space or control characters.
bool openable_url(std::string_view url);

// The page's name for a file made usable as a bare file name on every system: no folder
// separators, reserved characters or control characters, not empty.
std::string suggested_file_name(std::string_view name);

// The script that settles request id with the answer.
std::string answer_script(std::uint64_t id, const Answer& answer);

// What a host offers the page-message handler: its window operations and the link opener,
// run on the event loop's thread, and the way a script reaches the page.
struct PageHost {
  // Hands one script to the page. Called from worker threads too, also after the window is
  // gone (the script is then dropped); the page sees scripts in the order they were handed.
  std::function<void(std::string script)> send;
  std::function<void(WindowOp op)> window;
  // The address is one openable_url admits; the answer is the page's.
  std::function<Answer(const std::string& url)> open_url;
  // The system's modal save dialog over the window, offering the suggested name, and its open
  // dialog: the chosen file, or none when the user cancelled. A host without them refuses the
  // names.
  std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)> choose_save_path;
  std::function<std::optional<std::filesystem::path>()> choose_open_path;
  // The host's own question before a tweak that lowers the PC's protection is switched on: an
  // elevated host cannot take the page's yes for it, since any program of the user that
  // reaches the browser can send the page's commands. True to go ahead. Unset: the page asked.
  std::function<bool(const DangerTweak& tweak)> confirm_danger;
};

// Answers one message of the page: commands go to the bridge, window operations and the link
// opener to the host, anything else is refused. A message without an id cannot be answered
// and is dropped. A window operation is answered before it runs, so closing the window never
// leaves the page's call unsettled. A chosen file is written whole and atomically, or read
// when it is at most profile_file_limit bytes; the answer names the file ({"name"}, with
// {"text"} for a read one), or is null when the user cancelled.
void handle_page_message(std::string_view text, Bridge& bridge, const PageHost& host);

// The page's event for a link that no program took (a link it did not open through its own
// call: window.open, a link the bridge caught), with the reason as its detail.
inline constexpr std::string_view link_failed_event = "kite-link-failed";

// The script that tells the page of such a link.
std::string link_failed_script(std::string_view error);

// The script that defines window.__KITE_IPC__ and catches clicks on outward links. post is a
// script expression of a function that sends one text to the host; confirms_danger tells the
// page (as __KITE_IPC__.confirmsDanger) that the host asks its own danger question.
std::string bridge_script(std::string_view post, bool confirms_danger = false);

}  // namespace kite
