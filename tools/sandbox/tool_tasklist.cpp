// tasklist: the sandbox's running processes (machine.json "processes") in tasklist's table,
// with its /FI filters on the image name and the process identifier, and /NH.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "processes.h"
#include "standin.h"

namespace kite::standin {
namespace {

struct Filter {
  bool by_pid = false;
  bool equal = true;
  std::string value;
};

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const auto start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

std::optional<Filter> parse_filter(std::string_view text) {
  const auto w = words(text);
  if (w.size() != 3) return std::nullopt;
  Filter f;
  if (names_equal(w[0], "PID")) {
    f.by_pid = true;
  } else if (!names_equal(w[0], "IMAGENAME")) {
    return std::nullopt;
  }
  if (names_equal(w[1], "ne")) {
    f.equal = false;
  } else if (!names_equal(w[1], "eq")) {
    return std::nullopt;
  }
  f.value = w[2];
  if (f.by_pid && f.value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return f;
}

bool passes(const Filter& f, const Process& p) {
  const bool hit = f.by_pid ? std::to_string(p.pid) == f.value : image_matches(f.value, p.name);
  return hit == f.equal;
}

std::string with_separators(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string pad_right(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.append(width - text.size(), ' ');
  return text;
}

std::string pad_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string row(const Process& p) {
  return pad_right(p.name, 25) + " " + pad_left(std::to_string(p.pid), 8) + " " +
         pad_right(p.session == 0 ? "Services" : "Console", 16) + " " +
         pad_left(std::to_string(p.session), 11) + " " +
         pad_left(with_separators(p.working_set / 1024) + " K", 12);
}

int invalid(std::string_view arg) {
  print_error_line("ERROR: Invalid argument/option - '" + std::string(arg) + "'.");
  print_error_line("Type \"TASKLIST /?\" for usage.");
  return 1;
}

}  // namespace

int tool_tasklist(Context& ctx, std::span<const std::string> args) {
  std::vector<Filter> filters;
  bool header = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (names_equal(args[i], "/NH")) {
      header = false;
    } else if (names_equal(args[i], "/FI")) {
      if (i + 1 >= args.size()) {
        print_error_line("ERROR: Invalid syntax. Value expected for '/FI'.");
        print_error_line("Type \"TASKLIST /?\" for usage.");
        return 1;
      }
      auto f = parse_filter(args[++i]);
      if (!f) {
        print_error_line("ERROR: The search filter cannot be recognized.");
        return 1;
      }
      filters.push_back(*f);
    } else {
      return invalid(args[i]);
    }
  }
  auto state = sandbox::read_state(ctx.sandbox);
  if (!state) {
    print_error_line("ERROR: " + state.error());
    return 1;
  }
  std::vector<Process> shown;
  for (const auto& p : processes_in(*state)) {
    bool keep = true;
    for (const auto& f : filters) keep = keep && passes(f, p);
    if (keep) shown.push_back(p);
  }
  if (shown.empty()) {
    print_line("INFO: No tasks are running which match the specified criteria.");
    return 0;
  }
  print_line();
  if (header) {
    print_line("Image Name                     PID Session Name        Session#    Mem Usage");
    print_line("========================= ======== ================ =========== ============");
  }
  for (const auto& p : shown) print_line(row(p));
  return 0;
}

}  // namespace kite::standin
