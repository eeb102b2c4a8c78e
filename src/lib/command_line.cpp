#include "lib/command_line.h"

#include <algorithm>
#include <expected>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/commands.h"
#include "lib/entry_rules.h"
#include "lib/profile_file.h"
#include "platform/files.h"
#include "system/game_probe.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/maintenance.h"
#include "tweaks/revert.h"

namespace kite {

namespace {

constexpr std::string_view apply_option = "--apply-profile";
constexpr std::string_view restore_point_action = "restore_point";

struct Step {
  const ToggleRule* rule = nullptr;
  bool on = false;  // switch on, else off
};

// Asked once, and only when a step touches the game's settings file.
class GameCheck {
 public:
  explicit GameCheck(Machine& machine) : machine_(machine) {}
  const std::expected<bool, std::string>& running() {
    if (!answer_) answer_ = is_fortnite_running(machine_);
    return *answer_;
  }

 private:
  Machine& machine_;
  std::optional<std::expected<bool, std::string>> answer_;
};

// Why the step may not go ahead, the same checks the page makes before it sends a command.
std::optional<std::string> refusal(const Step& step, bool elevated, bool accept_danger, GameCheck& game) {
  const ToggleRule& rule = *step.rule;
  if (step.on && !accept_danger && find_danger_tweak(rule.id) != nullptr) {
    return "refused: " + std::string(needs_accept_danger_text);
  }
  if (rule.rights == Rights::admin && !elevated) return "refused: " + std::string(needs_administrator_text);
  if (rule.game_file == GameFile::yes) {
    const auto& running = game.running();
    if (!running) return "failed: Couldn't tell whether Fortnite is running: " + running.error();
    if (*running) return "refused: " + std::string(close_game_text);
  }
  return std::nullopt;
}

std::string answer_line(std::string_view id, const std::expected<std::string, std::string>& answer) {
  return std::string(id) + ": " + (answer ? *answer : "failed: " + answer.error()) + "\n";
}

int run_steps(Machine& machine, std::span<const Step> steps, bool restore_point, bool accept_danger,
              std::ostream& out) {
  bool failed = false;
  if (restore_point) {
    const auto made = run_action(machine, restore_point_action);
    out << answer_line(restore_point_action, made) << std::flush;
    failed = !made;  // the changes still go ahead, as on the page
  }
  const bool elevated = is_elevated(machine);
  GameCheck game(machine);
  for (const auto& step : steps) {
    if (const auto refused = refusal(step, elevated, accept_danger, game)) {
      out << step.rule->id << ": " << *refused << "\n" << std::flush;
      failed = true;
      continue;
    }
    const auto answer = step.on ? apply_tweak(machine, step.rule->id) : revert_tweak(machine, step.rule->id);
    out << answer_line(step.rule->id, answer) << std::flush;
    failed = failed || !answer;
  }
  return failed ? 1 : 0;
}

bool is_applied(const std::vector<std::string>& applied, std::string_view id) {
  return std::ranges::binary_search(applied, id, std::less<>{});
}

int list_tweaks(Machine& machine, std::ostream& out) {
  const auto applied = list_applied(machine);
  for (const auto& rule : toggle_rules()) {
    out << rule.id << ": " << (is_applied(applied, rule.id) ? "on" : "off") << "\n";
  }
  return 0;
}

int revert_all(Machine& machine, bool restore_point, std::ostream& out) {
  const auto applied = list_applied(machine);
  std::vector<Step> steps;
  for (const auto& rule : toggle_rules()) {
    if (is_applied(applied, rule.id)) steps.push_back({&rule, false});
  }
  if (steps.empty()) {
    out << "Nothing to revert: no tweaks are on.\n";
    return 0;
  }
  return run_steps(machine, steps, restore_point, false, out);
}

std::expected<ProfileFile, std::string> load_profile_file(const std::filesystem::path& file) {
  const auto shown = path_to_utf8(file);
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > profile_file_limit) return std::unexpected(profile_too_large_text(shown));
  const auto text = read_file(file, profile_file_limit);
  if (!text) return std::unexpected("Couldn't read " + shown + ": " + text.error());
  auto profile = read_profile_file(*text);
  if (!profile) return std::unexpected(profile_file_error_text(shown, profile.error()));
  return std::move(*profile);
}

int apply_profile(Machine& machine, const ApplyProfile& command, std::ostream& out, std::ostream& err) {
  const auto profile = load_profile_file(command.file);
  if (!profile) {
    err << profile.error() << " Nothing was changed.\n";
    return 2;
  }
  // As loading a saved profile on the page: the machine ends with exactly the profile's set.
  const auto applied = list_applied(machine);
  std::vector<Step> steps;
  for (const auto& rule : toggle_rules()) {
    const bool wanted = std::ranges::find(profile->tweaks, rule.id) != profile->tweaks.end();
    if (wanted != is_applied(applied, rule.id)) steps.push_back({&rule, wanted});
  }
  if (steps.empty()) {
    out << "Nothing to change: the tweaks of \"" << profile->name << "\" are already on.\n";
    return 0;
  }
  return run_steps(machine, steps, command.restore_point, command.accept_danger, out);
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args) {
  if (args.empty()) return OpenWindow{};
  std::optional<CommandLine> action;
  bool restore_point = false;
  bool accept_danger = false;
  const auto take = [&](CommandLine next, std::string_view option) -> std::optional<std::string> {
    if (action) return "only one of --apply-profile, --revert-all and --list at a time, not also " + std::string(option);
    action = std::move(next);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string> problem;
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      return ShowHelp{};
    } else if (arg == "--list") {
      problem = take(ListTweaks{}, arg);
    } else if (arg == "--revert-all") {
      problem = take(RevertAll{}, arg);
    } else if (arg == "--restore-point") {
      restore_point = true;
    } else if (arg == "--accept-danger") {
      accept_danger = true;
    } else if (arg == apply_option || arg.starts_with(std::string(apply_option) + "=")) {
      std::string file;
      if (arg.size() > apply_option.size()) {
        file = std::string(arg.substr(apply_option.size() + 1));
      } else if (i + 1 < args.size()) {
        file = args[++i];
      }
      if (file.empty()) return std::unexpected("--apply-profile needs the profile's FILE");
      problem = take(ApplyProfile{path_from_utf8(file)}, arg);
    } else {
      return std::unexpected("unknown argument " + std::string(arg));
    }
    if (problem) return std::unexpected(std::move(*problem));
  }
  if (!action && accept_danger) return std::unexpected(std::string("--accept-danger goes with --apply-profile"));
  if (!action) return std::unexpected(std::string("--restore-point goes with --apply-profile or --revert-all"));
  if (accept_danger) {
    auto* apply = std::get_if<ApplyProfile>(&*action);
    if (apply == nullptr) return std::unexpected(std::string("--accept-danger goes with --apply-profile"));
    apply->accept_danger = true;
  }
  if (restore_point) {
    if (auto* apply = std::get_if<ApplyProfile>(&*action)) {
      apply->restore_point = true;
    } else if (auto* revert = std::get_if<RevertAll>(&*action)) {
      revert->restore_point = true;
    } else {
      return std::unexpected(std::string("--restore-point goes with --apply-profile or --revert-all"));
    }
  }
  return std::move(*action);
}

std::string usage_text() {
  return "Usage: kite [--apply-profile FILE [--accept-danger] | --revert-all | --list] [--restore-point]\n"
         "\n"
         "Without arguments the window opens. With one of these it runs without a window:\n"
         "  --apply-profile FILE  switch on the tweaks of a profile file and switch off every other\n"
         "                        tweak that is on, as loading a saved profile does\n"
         "  --revert-all          switch off every tweak that is on and put the old settings back\n"
         "  --list                print every tweak and whether it is on\n"
         "  --restore-point       create a Windows restore point before the first change\n"
         "  --accept-danger       with --apply-profile: also switch on the profile's tweaks that\n"
         "                        lower your PC's protection (they are refused without it)\n"
         "  --help                print this text\n"
         "\n"
         "One line per tweak tells its answer. Exit status: 0 when everything succeeded, 1 when\n"
         "something failed or was refused, 2 for unusable arguments or an unusable profile file.\n";
}

int run_command_line(const CommandLine& line, Machine& machine, std::ostream& out, std::ostream& err) {
  if (std::holds_alternative<ShowHelp>(line)) {
    out << usage_text();
    return 0;
  }
  if (std::holds_alternative<ListTweaks>(line)) return list_tweaks(machine, out);
  if (const auto* revert = std::get_if<RevertAll>(&line)) return revert_all(machine, revert->restore_point, out);
  if (const auto* apply = std::get_if<ApplyProfile>(&line)) return apply_profile(machine, *apply, out, err);
  return 0;
}

std::optional<int> run_without_window(std::span<const std::string> args, Machine& machine,
                                      std::ostream& out, std::ostream& err) {
  const auto line = parse_command_line(args);
  if (!line) {
    err << "kite: " << line.error() << "\n" << usage_text();
    return 2;
  }
  if (std::holds_alternative<OpenWindow>(*line)) return std::nullopt;
  const int status = run_command_line(*line, machine, out, err);
  out << std::flush;
  return status;
}

}  // namespace kite
