#include "lib/command_line.h"

#include <algorithm>
#include <expected>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/app.h"
#include "lib/catalogue.h"
#include "lib/commands.h"
#include "lib/entry_rules.h"
#include "lib/profile_file.h"
#include "platform/files.h"
#include "system/game_probe.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/inspect.h"
#include "tweaks/maintenance.h"
#include "tweaks/mechanisms.h"
#include "tweaks/revert.h"
#include "tweaks/run_lock.h"

namespace kite {

namespace {

constexpr std::string_view restore_point_action = "restore_point";

// ---- the table of verbs and options --------------------------------------------------------

// What one run writes: the human lines as they happen, or the JSON document at its end.
class Report;
using VerbRun = int (*)(const CommandLine& line, Machine& machine, Report& report);

int run_help(const CommandLine&, Machine&, Report& report);
int run_version(const CommandLine&, Machine&, Report& report);
int run_list(const CommandLine&, Machine& machine, Report& report);
int run_apply_profile(const CommandLine& line, Machine& machine, Report& report);
int run_check_profile(const CommandLine& line, Machine& machine, Report& report);
int run_revert_all(const CommandLine& line, Machine& machine, Report& report);

struct VerbRow {
  std::string_view option;
  Verb verb;
  std::string_view operand;  // "FILE", or empty when it takes none
  std::string_view usage;    // its line in the help; empty for an alias
  VerbRun run;
};

constexpr VerbRow verb_rows[] = {
    {"--apply-profile", Verb::apply_profile, "FILE",
     "switch on the tweaks of a profile file, again where Windows undid them, and switch off\n"
     "every other tweak that is on, as loading a saved profile does",
     &run_apply_profile},
    {"--check-profile", Verb::check_profile, "FILE",
     "change nothing; one line per way the machine differs from the profile (exit status 1)",
     &run_check_profile},
    {"--revert-all", Verb::revert_all, "", "switch off every tweak that is on and put the old settings back",
     &run_revert_all},
    {"--list", Verb::list, "", "print every tweak and whether it is on", &run_list},
    {"--version", Verb::version, "", "print the program's name and version", &run_version},
    // Run by the window, not here.
    {"--self-test", Verb::self_test, "",
     "open the window, call every read-only command from the page and check the\n"
     "answers; changes nothing, exit status 0 or 1",
     nullptr},
    {"--help", Verb::help, "", "print this text", &run_help},
    {"-h", Verb::help, "", "", &run_help},
    {"/?", Verb::help, "", "", &run_help},
};

constexpr std::uint32_t with(std::initializer_list<Verb> verbs) {
  std::uint32_t mask = 0;
  for (const Verb verb : verbs) mask |= 1u << static_cast<unsigned>(verb);
  return mask;
}

struct OptionRow {
  std::string_view option;
  bool CommandLine::*flag;
  std::uint32_t goes_with;  // a mask of verbs
  std::string_view goes_with_text;
  std::string_view usage;
};

constexpr OptionRow option_rows[] = {
    {"--restore-point", &CommandLine::restore_point, with({Verb::apply_profile, Verb::revert_all}),
     "--apply-profile or --revert-all", "create a Windows restore point before the first change"},
    {"--json", &CommandLine::json,
     with({Verb::apply_profile, Verb::check_profile, Verb::revert_all, Verb::list}),
     "--apply-profile, --check-profile, --revert-all or --list",
     "write one JSON document instead of the lines"},
    {"--accept-danger", &CommandLine::accept_danger, with({Verb::apply_profile}), "--apply-profile",
     "with --apply-profile: also switch on the profile's tweaks that lower your PC's protection"},
};

const VerbRow& row_of(Verb verb) {
  return *std::ranges::find(verb_rows, verb, &VerbRow::verb);
}

// ---- what a run writes ---------------------------------------------------------------------

Json flags_json(std::string_view id) {
  Json flags = Json::array();
  if (const auto* toggle = find_catalogue_toggle(id)) {
    if (toggle->admin) flags.push_back("admin");
    if (toggle->restart) flags.push_back("restart");
    if (toggle->game_file) flags.push_back("game_file");
    if (toggle->danger) flags.push_back("danger");
  }
  return flags;
}

std::string title_of(std::string_view id) {
  const auto* toggle = find_catalogue_toggle(id);
  return std::string(toggle ? toggle->title : id);
}

class Report {
 public:
  Report(const CommandLine& line, std::ostream& out, std::ostream& err)
      : json_(line.json), out_(out), err_(err) {
    document_["program"] = product_name;
    document_["version"] = product_version;
    document_["command"] = row_of(line.verb).option.substr(2);
  }

  bool json() const { return json_; }
  std::ostream& out() { return out_; }

  // A line for a person; in the document only when it is the run's summary.
  void line(std::string_view text) {
    if (!json_) out_ << text << "\n" << std::flush;
  }
  void summary(std::string_view text) {
    line(text);
    document_["summary"] = text;
  }
  void set(std::string_view key, Json value) { document_[std::string(key)] = std::move(value); }

  // One tweak: its line "{id}: {text}" (when text is given) and its entry in the document.
  void tweak(std::string_view id, const std::optional<std::string>& text, Json fields) {
    if (text) line(std::string(id) + ": " + *text);
    // "user": it changes the signed-in user's own settings, so it runs in the user's session.
    Json entry{{"id", id},
               {"title", title_of(id)},
               {"flags", flags_json(id)},
               {"account", changes_user_settings(id) ? "user" : "machine"}};
    for (auto& [key, value] : fields.items()) entry[key] = std::move(value);
    tweaks_.push_back(std::move(entry));
  }
  Json& tweak_entry(std::size_t index) { return tweaks_[index]; }
  std::size_t tweak_count() const { return tweaks_.size(); }

  // A line about the run itself, never about a tweak: on out for a person, on err beside the
  // document, which stays the only thing on out.
  void notice(std::string_view text) { (json_ ? err_ : out_) << text << "\n" << std::flush; }

  // A backup folder that could not be used: said first, and the run fails, since the tweaks it
  // keeps cannot be told or changed.
  void refused_folder(std::string_view reason) {
    line(reason);
    document_["error"] = reason;
  }

  // Why nothing could be done: the sentence on err, and in the document.
  int unusable(std::string_view sentence) {
    err_ << sentence << "\n";
    document_["error"] = sentence;
    return exit_unusable;
  }

  int finish(int status) {
    if (json_) {
      document_["status"] = status;
      document_["tweaks"] = tweaks_;
      out_ << to_json_text(document_) << "\n";
    }
    out_ << std::flush;
    return status;
  }

 private:
  bool json_;
  std::ostream& out_;
  std::ostream& err_;
  Json document_ = Json::object();
  Json tweaks_ = Json::array();
};

// ---- the rules a change passes -------------------------------------------------------------

struct Step {
  const CatalogueToggle* rule = nullptr;
  bool on = false;                       // switch on, else off
  std::optional<Effect> undone;          // switched on again: how far it was still in effect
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

struct Refusal {
  std::string text;  // "refused: ..." or "failed: ..."
};

// Why the step may not go ahead: the checks the page makes before it sends a command, and the
// system account, whose own settings a per-user tweak would change instead of the user's.
std::optional<Refusal> refusal(const Step& step, bool system_account, bool elevated, bool accept_danger,
                               GameCheck& game) {
  const CatalogueToggle& rule = *step.rule;
  // A profile file may come from anyone: switching on what lowers the PC's protection needs the
  // yes of the one who runs it. Applying again what is already on asks nothing, as on the page.
  if (step.on && !step.undone && !accept_danger && find_danger_tweak(rule.id) != nullptr) {
    return Refusal{"refused: " + std::string(needs_accept_danger_text)};
  }
  if (system_account && changes_user_settings(rule.id)) return Refusal{"refused: " + std::string(user_session_text)};
  if (rule.admin && !elevated) return Refusal{"refused: " + std::string(needs_administrator_text)};
  if (rule.game_file) {
    const auto& running = game.running();
    if (!running) return Refusal{"failed: Couldn't tell whether Fortnite is running: " + running.error()};
    if (*running) return Refusal{"refused: " + std::string(close_game_text)};
  }
  return std::nullopt;
}

std::string_view undone_text(Effect effect) {
  return effect == Effect::partly ? " (again: it was partly in effect)" : " (again: it was not in effect)";
}

bool needs_restart(std::string_view id) {
  const auto* toggle = find_catalogue_toggle(id);
  return toggle && toggle->restart;
}

bool is_applied(const std::vector<std::string>& applied, std::string_view id) {
  return std::ranges::binary_search(applied, id, std::less<>{});
}

struct StepsDone {
  std::size_t done = 0;
  bool failed = false;
  bool restart = false;
};

StepsDone run_steps(Machine& machine, std::span<const Step> steps, bool restore_point, bool accept_danger,
                    Report& report) {
  StepsDone result;
  if (restore_point) {
    const auto made = run_action(machine, restore_point_action);
    const std::string text = made ? *made : "failed: " + made.error();
    report.line(std::string(restore_point_action) + ": " + text);
    report.set("restore_point", Json{{"answer", made ? *made : made.error()}, {"ok", made.has_value()}});
    result.failed = !made;  // the changes still go ahead, as on the page
  }
  const bool system_account = machine.runs_as_system_account();
  const bool elevated = is_elevated(machine);
  GameCheck game(machine);
  for (const auto& step : steps) {
    const std::string_view id = step.rule->id;
    Json fields{{"action", step.undone ? "re-apply" : step.on ? "apply" : "revert"}};
    if (const auto refused = refusal(step, system_account, elevated, accept_danger, game)) {
      const bool failed = refused->text.starts_with("failed: ");
      fields["result"] = failed ? "failed" : "refused";
      fields["answer"] = refused->text.substr(refused->text.find(": ") + 2);
      report.tweak(id, refused->text, std::move(fields));
      result.failed = true;
      continue;
    }
    const auto answer = step.on ? apply_tweak(machine, id) : revert_tweak(machine, id);
    std::string text = answer ? *answer : "failed: " + answer.error();
    if (answer && step.undone) text += undone_text(*step.undone);
    fields["result"] = answer ? "done" : "failed";
    fields["answer"] = answer ? *answer : answer.error();
    report.tweak(id, text, std::move(fields));
    if (answer) {
      ++result.done;
      result.restart = result.restart || needs_restart(id);
    } else {
      result.failed = true;
    }
  }
  return result;
}

// The state of every tweak of the run after it, as the applied list shows it.
void record_states(Machine& machine, Report& report) {
  if (!report.json()) return;
  const auto applied = list_applied(machine);
  for (std::size_t i = 0; i < report.tweak_count(); ++i) {
    auto& entry = report.tweak_entry(i);
    entry["state"] = is_applied(applied, entry["id"].get<std::string>()) ? "on" : "off";
  }
}

int steps_status(const StepsDone& done, Report& report) {
  report.set("restart_needed", !done.failed && done.restart);
  if (done.failed) return exit_failed;
  return done.restart ? exit_restart_needed : exit_done;
}

// ---- the verbs -----------------------------------------------------------------------------

int run_help(const CommandLine&, Machine&, Report& report) {
  report.out() << usage_text();
  return exit_done;
}

int run_version(const CommandLine&, Machine&, Report& report) {
  report.out() << product_name << " " << product_version << "\n";
  return exit_done;
}

// The ids of the tweaks that are on; none, once the report says why a folder that keeps some of
// them could not be used.
std::optional<std::vector<std::string>> applied_unless_refused(Machine& machine, Report& report) {
  auto list = read_applied_list(machine);
  if (list.refused) {
    report.refused_folder(*list.refused);
    return std::nullopt;
  }
  return std::move(list.ids);
}

int run_list(const CommandLine&, Machine& machine, Report& report) {
  // Without that folder, the tweaks it keeps would all read "off" whatever they are.
  const auto applied = applied_unless_refused(machine, report);
  if (!applied) return report.finish(exit_failed);
  for (const auto& rule : catalogue_toggles()) {
    const bool on = is_applied(*applied, rule.id);
    report.tweak(rule.id, on ? "on" : "off", Json{{"state", on ? "on" : "off"}});
  }
  return report.finish(exit_done);
}

// Held from reading what is on to the last step, so that no other run changes the machine
// between the two; a run already going on is waited for, and the wait is said.
RunLock wait_for_other_runs(Machine& machine, Report& report) {
  return wait_for_run_lock(machine, [&] { report.notice(waiting_for_run_text); });
}

int run_revert_all(const CommandLine& line, Machine& machine, Report& report) {
  const RunLock run = wait_for_other_runs(machine, report);
  const auto list = read_applied_list(machine);
  std::vector<Step> steps;
  for (const auto& rule : catalogue_toggles()) {
    if (is_applied(list.ids, rule.id)) steps.push_back({&rule, false, std::nullopt});
  }
  // The tweaks of a folder that could not be used stay on: said first, and the run fails.
  if (list.refused) report.refused_folder(*list.refused);
  if (steps.empty()) {
    if (!list.refused) report.summary("Nothing to revert: no tweaks are on.");
    report.set("restart_needed", false);
    return report.finish(list.refused ? exit_failed : exit_done);
  }
  const auto done = run_steps(machine, steps, line.restore_point, false, report);
  record_states(machine, report);
  const int status = steps_status(done, report);
  return report.finish(list.refused ? exit_failed : status);
}

std::expected<ProfileFile, std::string> load_profile_file(const std::filesystem::path& file) {
  const auto shown = path_to_utf8(file);
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > profile_file_limit) return std::unexpected(profile_too_large_text(shown));
  const auto bytes = read_file(file, profile_file_limit);
  if (!bytes) {
    std::string reason = bytes.error();
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return std::unexpected("Couldn't read " + shown + ": " + reason + ".");
  }
  auto profile = read_profile_file(*bytes);
  if (!profile) return std::unexpected(profile_file_error_text(shown, profile.error()));
  return std::move(*profile);
}

bool in_profile(const ProfileFile& profile, std::string_view id) {
  return std::ranges::find(profile.tweaks, id) != profile.tweaks.end();
}

// How far each applied tweak of the profile is in effect; read only when one is applied.
std::vector<AppliedCheck> effects_of_profile(Machine& machine, const ProfileFile& profile,
                                             const std::vector<std::string>& applied) {
  const bool any = std::ranges::any_of(profile.tweaks, [&](const std::string& id) { return is_applied(applied, id); });
  return any ? check_applied(machine) : std::vector<AppliedCheck>{};
}

std::optional<Effect> effect_in(const std::vector<AppliedCheck>& checks, std::string_view id) {
  const auto at = std::ranges::find(checks, id, &AppliedCheck::id);
  return at == checks.end() ? std::nullopt : std::optional(at->effect);
}

bool undone(std::optional<Effect> effect) {
  return effect == Effect::partly || effect == Effect::not_at_all;
}

int run_apply_profile(const CommandLine& line, Machine& machine, Report& report) {
  const auto profile = load_profile_file(line.file);
  if (!profile) return report.finish(report.unusable(profile.error() + " Nothing was changed."));
  report.set("profile", profile->name);
  // As loading a saved profile on the page: the machine ends with exactly the profile's set,
  // and what Windows or another program undid is applied again, as the page's Re-apply does.
  const RunLock run = wait_for_other_runs(machine, report);
  // The profile's set cannot be made while the tweaks of a refused folder cannot be told.
  const auto on_now = applied_unless_refused(machine, report);
  if (!on_now) return report.finish(exit_failed);
  const auto& applied = *on_now;
  const auto effects = effects_of_profile(machine, *profile, applied);
  std::vector<Step> steps;
  for (const auto& rule : catalogue_toggles()) {
    const bool wanted = in_profile(*profile, rule.id);
    const bool on = is_applied(applied, rule.id);
    if (wanted != on) {
      steps.push_back({&rule, wanted, std::nullopt});
    } else if (wanted) {
      if (const auto effect = effect_in(effects, rule.id); undone(effect)) steps.push_back({&rule, true, effect});
    }
  }
  const std::string quoted = "\"" + profile->name + "\"";
  if (steps.empty()) {
    report.summary(profile->tweaks.empty()
                       ? "Nothing to change: " + quoted + " names no tweaks, and none are on."
                       : "Nothing to change: the tweaks of " + quoted + " are already on and in effect, and no others are.");
    report.set("restart_needed", false);
    return report.finish(exit_done);
  }
  const auto done = run_steps(machine, steps, line.restore_point, line.accept_danger, report);
  if (profile->tweaks.empty()) {
    report.summary(done.done == steps.size()
                       ? quoted + " names no tweaks: every tweak that was on is switched off."
                       : quoted + " names no tweaks: " + std::to_string(done.done) + " of the " +
                             std::to_string(steps.size()) + " tweaks that were on are switched off.");
  }
  record_states(machine, report);
  return report.finish(steps_status(done, report));
}

// The settings of a tweak that is on but undone, as the page's inspector shows them: an
// indented line for each one changed since it was applied, and every row in the document.
void report_undone_settings(Machine& machine, std::string_view id, Report& report, Json& entry) {
  const auto inspection = inspect_tweak(machine, id);
  if (!inspection) return;
  Json settings = Json::array();
  for (const auto& row : inspection->rows) {
    const auto& view = row.view;
    settings.push_back(Json{{"setting", view.setting},
                            {"before", view.before ? Json(*view.before) : Json(nullptr)},
                            {"sets", view.sets},
                            {"now", view.now ? Json(*view.now) : Json(nullptr)},
                            {"state", row_state_text(row.state)}});
    if (row.state == RowState::changed_since) {
      report.line("  " + view.setting + ": sets " + view.sets + ", now " + view.now.value_or("unknown"));
    }
  }
  entry["settings"] = std::move(settings);
}

int run_check_profile(const CommandLine& line, Machine& machine, Report& report) {
  const auto profile = load_profile_file(line.file);
  if (!profile) return report.finish(report.unusable(profile.error()));
  report.set("profile", profile->name);
  const bool system_account = machine.runs_as_system_account();
  const auto on_now = applied_unless_refused(machine, report);
  if (!on_now) return report.finish(exit_failed);
  const auto& applied = *on_now;
  const auto effects = effects_of_profile(machine, *profile, applied);
  std::size_t differences = 0;
  for (const auto& rule : catalogue_toggles()) {
    const bool wanted = in_profile(*profile, rule.id);
    const bool on = is_applied(applied, rule.id);
    if (!wanted && !on) continue;
    Json fields{{"state", on ? "on" : "off"}, {"in_profile", wanted}};
    std::optional<std::string> difference;
    if (system_account && changes_user_settings(rule.id)) {
      // The system account's own settings say nothing about the user's.
      difference = "not checked: " + std::string(user_session_text);
    } else if (!wanted) {
      difference = "on, but not in the profile";
    } else if (!on) {
      difference = "off";
    } else {
      const auto effect = effect_in(effects, rule.id);
      if (effect) fields["effect"] = effect_text(*effect);
      if (effect == Effect::partly) difference = "on, but only partly in effect";
      if (effect == Effect::not_at_all) difference = "on, but not in effect";
    }
    fields["differs"] = difference.has_value();
    fields["answer"] = difference ? Json(*difference) : Json(nullptr);
    if (difference) ++differences;
    const bool undone_here = fields.contains("effect") && difference;
    report.tweak(rule.id, difference, std::move(fields));
    if (undone_here) report_undone_settings(machine, rule.id, report, report.tweak_entry(report.tweak_count() - 1));
  }
  report.set("differences", differences);
  if (differences == 0) {
    report.summary(profile->tweaks.empty()
                       ? "\"" + profile->name + "\" names no tweaks, and none are on."
                       : "Every tweak of \"" + profile->name + "\" is on and in effect, and no others are.");
    return report.finish(exit_done);
  }
  return report.finish(exit_failed);
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args) {
  CommandLine line;
  if (args.empty()) return line;
  // Help wins wherever it stands, so that a mistyped line still gets it.
  for (const std::string& arg : args) {
    const auto* row = std::ranges::find(verb_rows, std::string_view(arg), &VerbRow::option);
    if (row != std::end(verb_rows) && row->verb == Verb::help) return CommandLine{.verb = Verb::help};
  }
  std::string_view taken;
  std::vector<const OptionRow*> options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (const auto* option = std::ranges::find(option_rows, arg, &OptionRow::option); option != std::end(option_rows)) {
      line.*(option->flag) = true;
      options.push_back(option);
      continue;
    }
    // A verb, with its operand as the next word or after "=".
    const auto equals = arg.find('=');
    const auto name = arg.substr(0, equals);
    const auto* row = std::ranges::find(verb_rows, name, &VerbRow::option);
    if (row == std::end(verb_rows) || (equals != std::string_view::npos && row->operand.empty())) {
      return std::unexpected("unknown argument " + std::string(arg));
    }
    if (!taken.empty()) {
      return std::unexpected("only one of --apply-profile, --check-profile, --revert-all, --list and --version at a "
                             "time, not also " + std::string(row->option));
    }
    taken = row->option;
    line.verb = row->verb;
    if (row->operand.empty()) continue;
    std::string file;
    if (equals != std::string_view::npos) {
      file = std::string(arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      file = args[++i];  // the word after the option is its file, whatever it looks like
    }
    if (file.empty()) return std::unexpected(std::string(row->option) + " needs the profile's FILE");
    line.file = path_from_utf8(file);
  }
  for (const OptionRow* option : options) {
    if (line.verb == Verb::open_window || (option->goes_with & with({line.verb})) == 0) {
      return std::unexpected(std::string(option->option) + " goes with " + std::string(option->goes_with_text));
    }
  }
  return line;
}

std::string usage_text() {
  std::string text =
      "Usage: kite [--apply-profile FILE | --check-profile FILE | --revert-all | --list] [--restore-point] [--json]\n"
      "            [--accept-danger]\n"
      "       kite --version | --help | --self-test\n"
      "\n"
      "Without arguments the window opens. With one of these it runs without a window:\n";
  const auto add = [&](std::string_view option, std::string_view operand, std::string_view usage) {
    std::string head = "  " + std::string(option) + (operand.empty() ? "" : " " + std::string(operand));
    constexpr std::size_t column = 24;
    head.resize(std::max(head.size() + 1, column), ' ');
    std::string_view rest = usage;
    for (bool first = true; !rest.empty(); first = false) {
      const auto end = rest.find('\n');
      text += (first ? head : std::string(column, ' ')) + std::string(rest.substr(0, end)) + "\n";
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
  };
  for (const auto& row : verb_rows) {
    if (!row.usage.empty()) add(row.option, row.operand, row.usage);
  }
  for (const auto& row : option_rows) add(row.option, "", row.usage);
  text +=
      "\n"
      "One line per tweak tells its answer. Exit status: 0 when everything succeeded, 1 when\n"
      "something failed or was refused (or the machine differs from the checked profile), 2 for\n"
      "unusable arguments or an unusable profile file (then nothing is changed), and " +
      std::to_string(exit_restart_needed) +
      " when\n"
      "everything succeeded and a change takes full effect after a restart.\n";
  return text;
}

int run_command_line(const CommandLine& line, Machine& machine, std::ostream& out, std::ostream& err) {
  if (opens_window(line.verb)) return exit_done;
  Report report(line, out, err);
  return row_of(line.verb).run(line, machine, report);
}

std::optional<int> run_without_window(std::span<const std::string> args, Machine& machine,
                                      std::ostream& out, std::ostream& err) {
  const auto line = parse_command_line(args);
  if (!line) {
    err << "kite: " << line.error() << "\n" << usage_text();
    return exit_unusable;
  }
  if (opens_window(line->verb)) return std::nullopt;
  const int status = run_command_line(*line, machine, out, err);
  out << std::flush;
  return status;
}

bool wants_self_test(std::span<const std::string> args) {
  const auto line = parse_command_line(args);
  return line && line->verb == Verb::self_test;
}

}  // namespace kite
