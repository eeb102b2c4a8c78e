#pragma once
// The command table between the page and the back end, and the bridge that decodes a call,
// runs its body on a worker thread and turns the result into one answer.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.h"

namespace kite {

// JSON whose objects keep their members in the order written: records are answered field by
// field in their declared order.
using Json = nlohmann::ordered_json;

// A success value as JSON, or the user's error sentence.
using Answer = std::expected<Json, std::string>;

// A body gets the decoded string arguments in the order of the row's keys.
using CommandBody = Answer (*)(Machine& machine, std::span<const std::string> args);
// Runs before any worker is started; an error ends the call with that text.
using CommandCheck = std::optional<std::string> (*)(std::span<const std::string> args);

struct Command {
  std::string_view name;
  std::span<const std::string_view> keys;  // every one is a required string argument
  CommandBody body;
  CommandCheck check = nullptr;
  bool on_event_loop = false;  // answered at once on the calling thread
};

const Command* find_command(std::string_view name);

// The arguments of a call in the order of the row's keys, or the invalid-arguments error.
std::expected<std::vector<std::string>, std::string> decode_args(const Command& command,
                                                                 const Json& args);
// Runs a body; one that throws is answered "Internal error: {detail}".
Answer run_command(const Command& command, Machine& machine, std::span<const std::string> args);

// The answer as the page receives it: the success value, or the error as a JSON string.
std::string answer_json(const Answer& answer);
// JSON text with numbers in their shortest round-trip form and null for a non-finite one.
std::string to_json_text(const nlohmann::ordered_json& value);

// Worker threads for command bodies. When no worker is idle a new one starts, up to
// max_threads; past that a call waits for the next free worker, calls in the order they came.
// Idle workers are reused.
class WorkerPool {
 public:
  // Far more than the page ever has running at once: only a flood of calls waits.
  static constexpr std::size_t default_max_threads = 64;

  explicit WorkerPool(std::size_t max_threads = default_max_threads);
  ~WorkerPool();  // does not wait for bodies still running; their answers are dropped
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void submit(std::function<void()> task);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class Bridge {
 public:
  using Reply = std::function<void(const Answer&)>;

  explicit Bridge(Machine& machine);

  // Called on the event-loop thread. Unknown names, argument errors of the checks that run at
  // once and commands of the event loop are answered before this returns; every other body
  // runs on a worker and answers from there.
  void invoke(std::string_view name, const Json& args, Reply reply);
  // The same for a command already found in the table.
  void invoke(const Command& command, const Json& args, Reply reply);

  // Runs one call to its end and gives its answer (the developer tool's way in).
  Answer invoke_and_wait(std::string_view name, const Json& args);

 private:
  Machine& machine_;
  WorkerPool pool_;
};

// Bodies of the bridge's own commands.
bool is_elevated(Machine& machine);

}  // namespace kite
