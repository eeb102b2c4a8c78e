#include "lib/ipc.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "lib/profile_file.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kite {

namespace {

using json = nlohmann::json;

constexpr std::pair<std::string_view, WindowOp> window_ops[] = {
    {window_minimize, WindowOp::minimize},
    {window_toggle_maximize, WindowOp::toggle_maximize},
    {window_close, WindowOp::close},
    {window_start_dragging, WindowOp::start_dragging},
};

constexpr std::string_view openable_schemes[] = {"http", "https"};

// U+2028 and U+2029 end a line in older script engines; escaped they are the same JSON.
std::string script_safe(std::string text) {
  for (std::size_t at = text.find("\xE2\x80"); at != std::string::npos;
       at = text.find("\xE2\x80", at + 1)) {
    if (at + 2 < text.size() && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      text.replace(at, 3, text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
  }
  return text;
}

// Text as a script's single-quoted string literal that reads back as exactly that text.
std::string script_string(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '\'';
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\' || c == '\'') {
      literal += '\\';
      literal += c;
    } else if (c == '\n') {
      literal += "\\n";
    } else if (c == '\r') {
      literal += "\\r";
    } else if (c == '\xE2' && at + 2 < text.size() && text[at + 1] == '\x80' &&
               (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      literal += text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      at += 2;
    } else {
      literal += c;
    }
  }
  literal += '\'';
  return literal;
}

// A required string argument of a reserved name, or the argument decoder's error.
std::expected<std::string, std::string> string_arg(const PageRequest& request, std::string_view key) {
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + request.cmd + "`: ";
  const auto value = request.args.is_object() ? request.args.find(key) : request.args.end();
  if (!request.args.is_object() || value == request.args.end()) {
    return std::unexpected(prefix + "command " + request.cmd + " missing required key " + std::string(key));
  }
  if (!value->is_string()) return std::unexpected(prefix + "invalid type, expected a string");
  return value->get<std::string>();
}

// A file name as the user saw it in the dialog.
std::string shown_name(const std::filesystem::path& file) { return path_to_utf8(file.filename()); }

Answer save_chosen_file(const SaveFile& save, const PageHost& host) {
  const auto file = host.choose_save_path(save.suggested_name);
  if (!file) return Json(nullptr);
  if (auto written = write_file_atomic(*file, save.text); !written) {
    return std::unexpected("Couldn't save " + shown_name(*file) + ": " + written.error());
  }
  return Json{{"name", shown_name(*file)}};
}

Answer read_chosen_file(const PageHost& host) {
  const auto file = host.choose_open_path();
  if (!file) return Json(nullptr);
  std::error_code ec;
  const auto size = std::filesystem::file_size(*file, ec);
  if (!ec && size > profile_file_limit) return std::unexpected(profile_too_large_text(shown_name(*file)));
  const auto text = read_file(*file, profile_file_limit);
  if (!text) return std::unexpected("Couldn't read " + shown_name(*file) + ": " + text.error());
  // Answers travel as JSON text, which holds only valid UTF-8; the page refuses what is not a profile.
  const auto decoded = profile_file_text(*text);
  return Json{{"name", shown_name(*file)}, {"text", decoded ? *decoded : utf8_lossy(*text)}};
}

}  // namespace

std::string suggested_file_name(std::string_view name) {
  std::string file;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool reserved = byte < 0x20 || byte == 0x7f || std::string_view(R"(<>:"/\|?*)").contains(c);
    file += reserved ? '_' : c;
  }
  // Windows drops dots and blanks at the end of a name, and a leading dot hides a file here.
  while (!file.empty() && (file.back() == '.' || file.back() == ' ')) file.pop_back();
  while (!file.empty() && (file.front() == '.' || file.front() == ' ')) file.erase(0, 1);
  return file.empty() ? std::string("profile.json") : file;
}

namespace {

// The page's requests are JSON.stringify({id, cmd, args}), so the id and the command name come
// first and can be read even when the arguments cannot.
std::optional<PageRequest> salvage_request(std::string_view text) {
  constexpr std::string_view id_start = R"({"id":)";
  if (!text.starts_with(id_start)) return std::nullopt;
  text.remove_prefix(id_start.size());
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const auto id = parse_decimal<std::uint64_t>(text.substr(0, digits));
  if (!id) return std::nullopt;
  PageRequest request;
  request.id = *id;
  text.remove_prefix(digits);
  constexpr std::string_view cmd_start = R"(,"cmd":")";
  if (text.starts_with(cmd_start)) {
    text.remove_prefix(cmd_start.size());
    const auto end = text.find_first_of("\\\"");
    if (end != std::string_view::npos && text[end] == '"') request.cmd = std::string(text.substr(0, end));
  }
  return request;
}

}  // namespace

std::expected<PageRequest, std::string> decode_page_request(std::string_view text) {
  // The parser itself keeps its own stack; what is nested too deep is dropped while parsing, so
  // nothing later walks it.
  bool too_deep = false;
  const json::parser_callback_t depth_guard = [&](int depth, json::parse_event_t, json&) {
    if (depth > max_page_nesting) too_deep = true;
    return depth <= max_page_nesting;
  };
  const auto message = json::parse(text, depth_guard, false);
  if (message.is_discarded() || too_deep) {
    if (auto salvaged = salvage_request(text)) {
      salvaged->unreadable = "invalid args for command `" + salvaged->cmd + "`: " +
                             (too_deep ? "nested deeper than " + std::to_string(max_page_nesting) + " levels"
                                       : std::string("the request is not valid JSON text"));
      return std::move(*salvaged);
    }
  }
  if (message.is_discarded() || !message.is_object()) {
    return std::unexpected(std::string("the request is not a JSON object"));
  }
  PageRequest request;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) {
    return std::unexpected(std::string("the request has no numeric id"));
  }
  request.id = id->get<std::uint64_t>();
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return std::unexpected(std::string("the request names no command"));
  }
  request.cmd = cmd->get<std::string>();
  const auto args = message.find("args");
  request.args = args == message.end() ? json::object() : *args;
  return request;
}

bool openable_url(std::string_view url) {
  // The default handler gets the text as it is: white space or a control character could make it
  // read two addresses or options, so none is allowed anywhere.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '\\') return false;
  }
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  const auto scheme = url.substr(0, colon);
  if (std::none_of(std::begin(openable_schemes), std::end(openable_schemes),
                   [&](std::string_view s) { return equal_ignoring_ascii_case(scheme, s); })) {
    return false;
  }
  const auto rest = url.substr(colon + 3);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // No user information: "https://bank.example@elsewhere" names elsewhere.
  if (authority.find('@') != std::string_view::npos) return false;
  const auto port_colon = authority.rfind(':');
  const bool bracketed = authority.starts_with('[');
  const auto host = port_colon == std::string_view::npos || (bracketed && authority.back() == ']')
                        ? authority
                        : authority.substr(0, port_colon);
  if (host.empty()) return false;
  if (host.size() < authority.size()) {
    const auto port = authority.substr(host.size() + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  }
  return true;
}

PageCall route_page_call(const PageRequest& request) {
  if (!request.unreadable.empty()) return Refused{request.unreadable};
  if (const Command* command = find_command(request.cmd)) return ToBridge{command};
  for (const auto& [name, op] : window_ops) {
    if (request.cmd == name) return op;
  }
  if (request.cmd == opener_open_url) {
    auto url = string_arg(request, "url");
    if (!url) return Refused{std::move(url.error())};
    if (!openable_url(*url)) return Refused{"Not allowed to open " + *url};
    return OpenUrl{std::move(*url)};
  }
  if (request.cmd == dialog_save_file) {
    auto name = string_arg(request, "name");
    if (!name) return Refused{std::move(name.error())};
    auto text = string_arg(request, "text");
    if (!text) return Refused{std::move(text.error())};
    if (text->size() > profile_file_limit) return Refused{profile_too_large_text(suggested_file_name(*name))};
    return SaveFile{suggested_file_name(*name), std::move(*text)};
  }
  if (request.cmd == dialog_open_file) return OpenFile{};
  return Refused{"Command " + request.cmd + " not found"};
}

void handle_page_message(std::string_view text, Bridge& bridge, const PageHost& host) {
  auto request = decode_page_request(text);
  if (!request) return;  // without an id there is no one to answer
  const auto id = request->id;
  const auto call = route_page_call(*request);
  if (const auto* command = std::get_if<ToBridge>(&call)) {
    if (command->command->name == "apply_tweak" && host.confirm_danger) {
      const auto tweak = string_arg(*request, "id");
      const DangerTweak* danger = tweak ? find_danger_tweak(*tweak) : nullptr;
      if (danger != nullptr && !host.confirm_danger(*danger)) {
        host.send(answer_script(id, std::unexpected(std::string(danger_declined_text))));
        return;
      }
    }
    // Bodies may finish after the host has returned; the reply holds what it needs itself.
    bridge.invoke(*command->command, Json(request->args),
                  [send = host.send, id](const Answer& answer) { send(answer_script(id, answer)); });
  } else if (const auto* op = std::get_if<WindowOp>(&call)) {
    host.send(answer_script(id, Json(nullptr)));
    host.window(*op);
  } else if (const auto* open = std::get_if<OpenUrl>(&call)) {
    host.send(answer_script(id, host.open_url(open->url)));
  } else if (const auto* save = std::get_if<SaveFile>(&call); save != nullptr && host.choose_save_path) {
    host.send(answer_script(id, save_chosen_file(*save, host)));
  } else if (std::holds_alternative<OpenFile>(call) && host.choose_open_path) {
    host.send(answer_script(id, read_chosen_file(host)));
  } else if (!std::holds_alternative<Refused>(call)) {
    host.send(answer_script(id, std::unexpected("Command " + request->cmd + " not found")));
  } else {
    host.send(answer_script(id, std::unexpected(std::get<Refused>(call).error)));
  }
}

std::string answer_script(std::uint64_t id, const Answer& answer) {
  return "window.__KITE_IPC__.__settle(" + std::to_string(id) + "," + (answer ? "true" : "false") + "," +
         script_string(answer_json(answer)) + ")";
}

std::string link_failed_script(std::string_view error) {
  return "window.dispatchEvent(new CustomEvent('" + std::string(link_failed_event) + "',{detail:" +
         script_safe(nlohmann::json(std::string(error)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
         "}))";
}

std::string bridge_script(std::string_view post, bool confirms_danger) {
  std::string script = R"js((() => {
  if (window.__KITE_IPC__) return;
  const post = @POST@;
  const pending = new Map();
  let next = 1;
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    try {
      post(JSON.stringify({ id, cmd: String(cmd), args: args ?? {} }));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
  // The answer comes as JSON text: parsed once, it costs the page less than the same value as
  // a script literal, which would be compiled afresh for every answer.
  const settle = (id, ok, text) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      call.reject(String(error));
      return;
    }
    if (ok) call.resolve(value); else call.reject(value);
  };
  Object.defineProperty(window, '__KITE_IPC__', {
    value: Object.freeze(Object.defineProperty({ invoke, confirmsDanger: @DANGER@ }, '__settle', { value: settle })),
    writable: false, configurable: false, enumerable: false,
  });
  // Outward links open in the user's default handler; other links stay with the page.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link || !(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!['http:', 'https:'].includes(url.protocol)) return;
    event.preventDefault();
    invoke('host.open_url', { url: url.href }).catch((error) => {
      window.dispatchEvent(new CustomEvent('@LINK_FAILED@', { detail: String(error) }));
    });
  });
})();
)js";
  const auto at = script.find("@POST@");
  script.replace(at, 6, post);
  script.replace(script.find("@LINK_FAILED@"), 13, link_failed_event);
  const auto danger = script.find("@DANGER@");
  script.replace(danger, 8, confirms_danger ? "true" : "false");
  return script;
}

}  // namespace kite
