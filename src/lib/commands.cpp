#include "lib/commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "lib/system_commands.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/inspect.h"
#include "tweaks/maintenance.h"
#include "tweaks/revert.h"
#include "tweaks/run_lock.h"

namespace kite {

namespace {

using json = Json;

constexpr std::span<const std::string_view> none{};

Answer is_elevated_command(Machine& machine, std::span<const std::string>) {
  return json(is_elevated(machine));
}

Answer list_applied_command(Machine& machine, std::span<const std::string>) {
  // A shorter list would show machine-wide tweaks as off while they are on.
  auto list = read_applied_list(machine);
  if (list.refused) return std::unexpected(std::move(*list.refused));
  json ids = json::array();
  ids.get_ref<json::array_t&>().reserve(list.ids.size());
  for (auto& id : list.ids) ids.emplace_back(std::move(id));  // moved, where json(list.ids) copies each
  return ids;
}

constexpr std::string_view id_key[] = {"id"};

Answer tweak_answer(TweakResult result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return json(std::move(*result));
}

Answer apply_tweak_command(Machine& machine, std::span<const std::string> args) {
  return tweak_answer(apply_tweak(machine, args[0]));
}

Answer revert_tweak_command(Machine& machine, std::span<const std::string> args) {
  return tweak_answer(revert_tweak(machine, args[0]));
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

Answer inspect_tweak_command(Machine& machine, std::span<const std::string> args) {
  auto inspection = inspect_tweak(machine, args[0]);
  if (!inspection) return std::unexpected(std::move(inspection.error()));
  json rows = json::array();
  for (const InspectedRow& row : inspection->rows) {
    rows.push_back({{"setting", row.view.setting},
                    {"before", optional_text(row.view.before)},
                    {"sets", row.view.sets},
                    {"now", optional_text(row.view.now)},
                    {"state", row_state_text(row.state)}});
  }
  return json{{"applied", inspection->applied}, {"rows", std::move(rows)}};
}

Answer check_applied_command(Machine& machine, std::span<const std::string>) {
  json checks = json::array();
  for (const AppliedCheck& check : check_applied(machine)) {
    checks.push_back({{"id", check.id}, {"effect", effect_text(check.effect)}});
  }
  return checks;
}

// The page sends a batch one switch at a time; these hold the run lock around the whole of it.
Answer begin_batch_command(Machine& machine, std::span<const std::string>) {
  if (auto held = hold_run_for_page(machine); !held) return std::unexpected(std::move(held.error()));
  return json(nullptr);
}

Answer end_batch_command(Machine&, std::span<const std::string>) {
  end_page_run();
  return json(nullptr);
}

Answer run_action_command(Machine& machine, std::span<const std::string> args) {
  auto notice = run_action(machine, args[0]);
  if (!notice) return std::unexpected(std::move(notice.error()));
  return json(std::move(*notice));
}

// The commands the page may call. Bodies live with their subsystems.
const Command table[] = {
    {"is_elevated", none, &is_elevated_command, nullptr, true},
    {"get_system_info", none, &get_system_info_command},
    {"ping_host", ping_host_keys, &ping_host_command, &ping_host_check},
    {"is_fortnite_running", none, &is_fortnite_running_command},
    {"list_applied", none, &list_applied_command},
    {"apply_tweak", id_key, &apply_tweak_command},
    {"revert_tweak", id_key, &revert_tweak_command},
    {"run_action", id_key, &run_action_command},
    {"inspect_tweak", id_key, &inspect_tweak_command},
    {"check_applied", none, &check_applied_command},
    {"begin_batch", none, &begin_batch_command},
    {"end_batch", none, &end_batch_command},
};

// What the page sent in place of a string, in the argument decoder's words.
std::string invalid_type(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "invalid type: null, expected a string";
    case json::value_t::boolean:
      return std::string("invalid type: boolean `") + (value.get<bool>() ? "true" : "false") +
             "`, expected a string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "invalid type: integer `" + value.dump() + "`, expected a string";
    case json::value_t::number_float:
      return "invalid type: floating point `" + to_json_text(value) + "`, expected a string";
    case json::value_t::array: return "invalid type: sequence, expected a string";
    case json::value_t::object: return "invalid type: map, expected a string";
    default: return "invalid type, expected a string";
  }
}

// A string of printable ASCII without quote or backslash is its own JSON text between quotes, as
// the library would write it; anything else (escapes, UTF-8 to check) is left to the library.
bool write_plain_string(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  out += '"';
  out += text;
  out += '"';
  return true;
}

void write_json(std::string& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case json::value_t::string:
      if (!write_plain_string(out, value.get_ref<const std::string&>())) {
        out += value.dump(-1, ' ', false, json::error_handler_t::replace);
      }
      return;
    case json::value_t::number_float: {
      const double d = value.get<double>();
      if (!std::isfinite(d)) {
        out += "null";
        return;
      }
      char buffer[32];
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
      (void)ec;
      out.append(buffer, end);
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_json(out, element);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        if (!write_plain_string(out, key)) out += json(key).dump();
        out += ':';
        write_json(out, element);
      }
      out += '}';
      return;
    }
    default:
      out += value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

}  // namespace

std::expected<std::vector<std::string>, std::string> decode_args(const Command& command,
                                                                 const json& args) {
  std::vector<std::string> values;
  for (const auto key : command.keys) {
    const std::string k(key);
    const auto prefix = "invalid args `" + k + "` for command `" + std::string(command.name) + "`: ";
    if (!args.is_object() || !args.contains(k)) {
      return std::unexpected(prefix + "command " + std::string(command.name) +
                             " missing required key " + k);
    }
    const auto& value = args.at(k);
    if (!value.is_string()) return std::unexpected(prefix + invalid_type(value));
    values.push_back(value.get<std::string>());
  }
  return values;
}

Answer run_command(const Command& command, Machine& machine, std::span<const std::string> args) {
  try {
    return command.body(machine, args);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Internal error: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("Internal error: the command ended abnormally"));
  }
}

const Command* find_command(std::string_view name) {
  for (const auto& command : table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  std::string out;
  write_json(out, value);
  return out;
}

std::string answer_json(const Answer& answer) {
  return answer ? to_json_text(*answer) : to_json_text(json(answer.error()));
}

bool is_elevated(Machine& machine) {
  // Opening SOFTWARE for writing needs administrator rights.
  return machine.open_key(Hive::local_machine, "SOFTWARE", key_write).has_value();
}

// ---- worker pool ----------------------------------------------------------------------------

struct WorkerPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::size_t idle = 0;
  std::size_t threads = 0;
  std::size_t max_threads = 0;
  bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t max_threads) : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = std::max<std::size_t>(max_threads, 1);
}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->tasks.clear();
  shared_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  const bool one_is_idle = shared_->idle > shared_->tasks.size() - 1;
  // At the bound the task waits in the queue for the first worker that is done.
  const bool start_one = !one_is_idle && shared_->threads < shared_->max_threads;
  if (start_one) ++shared_->threads;
  lock.unlock();
  if (one_is_idle) {
    // Woken after the lock is let go, so that the worker does not wake only to wait for it.
    shared_->wake.notify_one();
    return;
  }
  if (!start_one) return;
  // Workers own the shared state, so a body still running when the pool goes away is safe.
  // A thread that cannot start leaves its task queued for the workers there are.
  try {
    std::thread([shared = shared_] {
      std::unique_lock lock(shared->mutex);
      for (;;) {
        while (shared->tasks.empty() && !shared->stopping) {
          ++shared->idle;
          shared->wake.wait(lock);
          --shared->idle;
        }
        if (shared->stopping) return;
        auto next = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        lock.unlock();
        next();
        lock.lock();
      }
    }).detach();
  } catch (...) {
    std::lock_guard undo(shared_->mutex);
    --shared_->threads;
    throw;
  }
}

// ---- bridge ---------------------------------------------------------------------------------

Bridge::Bridge(Machine& machine) : machine_(machine) {}

void Bridge::invoke(std::string_view name, const json& args, Reply reply) {
  const Command* command = find_command(name);
  if (command == nullptr) {
    reply(std::unexpected("Command " + std::string(name) + " not found"));
    return;
  }
  invoke(*command, args, std::move(reply));
}

void Bridge::invoke(const Command& command, const json& args, Reply reply) {
  if (command.on_event_loop) {
    reply(run_command(command, machine_, {}));
    return;
  }
  // Decoding and the checks are cheap and done here, so a refused call never takes a worker.
  auto decoded = decode_args(command, args);
  if (!decoded) {
    reply(std::unexpected(decoded.error()));
    return;
  }
  if (command.check != nullptr) {
    if (auto refusal = command.check(*decoded)) {
      reply(std::unexpected(*refusal));
      return;
    }
  }
  // The task holds the machine, not the bridge: a body may outlive the bridge that started it.
  pool_.submit([&machine = machine_, &command, decoded = std::move(*decoded), reply = std::move(reply)] {
    reply(run_command(command, machine, decoded));
  });
}

Answer Bridge::invoke_and_wait(std::string_view name, const json& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  invoke(name, args, [promise](const Answer& answer) { promise->set_value(answer); });
  return future.get();
}

}  // namespace kite
