// The engine against the same work done without it: each figure "…/engine" has a floor
// "…/floor" that makes the same registry and file operations directly, measured in the same run.
// Run by `make bench` (tools/bench.sh), which turns the results into bench/RESULTS.md.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"
#include "support/file_rewrites.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/registry_plans.h"
#include "tweaks/registry_values.h"
#include "tweaks/revert.h"

namespace kite {
namespace {

namespace fs = std::filesystem;

std::optional<RegValue> target_of(const RegWrite& w) {
  if (const auto* d = std::get_if<Dword>(&w.value)) return dword_value(d->value);
  if (const auto* s = std::get_if<Sz>(&w.value)) return sz_value(s->text);
  return std::nullopt;
}

// The registry plans whose rows all apply here and that run no tool (a tool run is a child
// process, the same with and without the engine).
std::vector<std::string_view> plain_plans(Machine& machine) {
  std::vector<std::string_view> ids;
  for (std::string_view id : registry_plan_ids()) {
    if (!services_to_stop(id).empty()) continue;
    bool all = true;
    for (const RegWrite& w : registry_plan(id)) {
      if (w.hive == Hive::local_machine && w.path.starts_with(services_prefix) &&
          !machine.open_key(w.hive, w.path, key_read)) {
        all = false;
      }
    }
    if (all) ids.push_back(id);
  }
  return ids;
}

void fail(benchmark::State& state, const std::string& why) { state.SkipWithError(why.c_str()); }

// A fake machine with the folders the engine keeps its backups in (the user's and the protected one).
void give_folders(test::FakeMachine& machine, const fs::path& root) {
  machine.local = root / "local";
  machine.temp = root / "temp";
  machine.program_data_folder = root / "programdata";
  for (const auto& folder : {*machine.local, *machine.temp, *machine.program_data_folder}) fs::create_directories(folder);
}

// One apply and one revert of every plain registry plan through the engine.
void switch_all(benchmark::State& state, Machine& machine, const std::vector<std::string_view>& ids) {
  for (auto _ : state) {
    for (std::string_view id : ids) {
      if (auto on = apply_tweak(machine, id); !on) return fail(state, std::string(id) + ": " + on.error());
      if (auto off = revert_tweak(machine, id); !off) return fail(state, std::string(id) + ": " + off.error());
    }
  }
  state.counters["tweaks"] = static_cast<double>(ids.size());
}

// The same through the port alone: per plan the backup file written, each value read and set,
// the backup read back, each value set back and the file removed.
void switch_all_raw(benchmark::State& state, Machine& machine, const std::vector<std::string_view>& ids,
                    const fs::path& folder) {
  const std::string backup(600, 'b');
  for (auto _ : state) {
    for (std::string_view id : ids) {
      const auto file = folder / (std::string(id) + ".json");
      std::vector<std::optional<RegValue>> old;
      if (!write_file_atomic(file, backup)) return fail(state, "backup write");
      for (const RegWrite& w : registry_plan(id)) {
        old.push_back(read_value(machine, w.hive, w.path, w.name));
        if (!write_or_delete_value(machine, w.hive, w.path, w.name, target_of(w))) return fail(state, "write");
      }
      if (!read_file(file)) return fail(state, "backup read");
      std::size_t i = 0;
      for (const RegWrite& w : registry_plan(id)) {
        if (!write_or_delete_value(machine, w.hive, w.path, w.name, old[i++])) return fail(state, "put back");
      }
      fs::remove(file);
    }
  }
  state.counters["tweaks"] = static_cast<double>(ids.size());
}

void BM_RegistryTweaksInMemory_engine(benchmark::State& state) {
  test::TempFolder dir;
  test::FakeMachine machine;
  give_folders(machine, dir.path());
  switch_all(state, machine, plain_plans(machine));
}
void BM_RegistryTweaksInMemory_floor(benchmark::State& state) {
  test::TempFolder dir;
  test::FakeMachine machine;
  switch_all_raw(state, machine, plain_plans(machine), dir.path());
}

struct SeededSandbox {
  test::TempFolder dir;
  fs::path folder = dir.path() / "sandbox";
  bool ok = sandbox::ensure_seeded(folder).has_value();
};

void BM_RegistryTweaksOnTheSandbox_engine(benchmark::State& state) {
  SeededSandbox box;
  if (!box.ok) return fail(state, "seed");
  SandboxMachine machine(box.folder, true);
  switch_all(state, machine, plain_plans(machine));
}
// The sandbox's floor writes registry.reg once per command, as the engine does.
void BM_RegistryTweaksOnTheSandbox_floor(benchmark::State& state) {
  SeededSandbox box;
  if (!box.ok) return fail(state, "seed");
  SandboxMachine machine(box.folder, true);
  const auto ids = plain_plans(machine);
  const std::string backup(600, 'b');
  const auto backups = box.dir.path() / "backups";
  fs::create_directories(backups);
  for (auto _ : state) {
    for (std::string_view id : ids) {
      const auto file = backups / (std::string(id) + ".json");
      if (!write_file_atomic(file, backup)) return fail(state, "backup write");
      std::vector<std::optional<RegValue>> old;
      auto on = sandbox::change_registry(box.folder, [&](RegistryTree& tree) {
        for (const RegWrite& w : registry_plan(id)) {
          RegKeyNode* key = tree.create(w.hive, w.path);
          const RegValue* was = RegistryTree::value(*key, w.name);
          old.push_back(was ? std::optional(*was) : std::nullopt);
          if (auto v = target_of(w)) RegistryTree::set(*key, w.name, *v); else RegistryTree::erase(*key, w.name);
        }
        return true;
      });
      if (!on || !read_file(file)) return fail(state, "apply");
      auto off = sandbox::change_registry(box.folder, [&](RegistryTree& tree) {
        std::size_t i = 0;
        for (const RegWrite& w : registry_plan(id)) {
          RegKeyNode* key = tree.create(w.hive, w.path);
          if (old[i]) RegistryTree::set(*key, w.name, *old[i]); else RegistryTree::erase(*key, w.name);
          ++i;
        }
        return true;
      });
      if (!off) return fail(state, "revert");
      fs::remove(file);
    }
  }
  state.counters["tweaks"] = static_cast<double>(ids.size());
}

// list_applied over a backup folder holding a backup of every registry plan (as many as there are).
struct AppliedMachine {
  test::TempFolder dir;
  test::FakeMachine machine;
  std::size_t backups = 0;
  AppliedMachine() {
    give_folders(machine, dir.path());
    for (std::string_view id : registry_plan_ids()) {
      if (apply_tweak(machine, id)) ++backups;
    }
  }
};

void BM_ListApplied_engine(benchmark::State& state) {
  AppliedMachine m;
  for (auto _ : state) benchmark::DoNotOptimize(list_applied(m.machine));
  state.counters["backups"] = static_cast<double>(m.backups);
}
// The floor lists both backup folders and reads every file.
void BM_ListApplied_floor(benchmark::State& state) {
  AppliedMachine m;
  std::vector<std::filesystem::path> folders;
  for (const BackupPlace place : {BackupPlace::user, BackupPlace::protected_folder}) {
    const auto folder = backup_folder(m.machine, place);
    if (!folder) return fail(state, folder.error());
    folders.push_back(folder->path());
  }
  for (auto _ : state) {
    for (const auto& folder : folders) {
      auto names = list_names(folder);
      if (!names) return fail(state, names.error());
      for (const auto& name : *names) benchmark::DoNotOptimize(read_file(folder / name));
    }
  }
  state.counters["backups"] = static_cast<double>(m.backups);
}

// One backup of a four-value plan saved and loaded again.
std::vector<Saved> four_records() {
  std::vector<Saved> records;
  for (const RegWrite& w : registry_plan("gpu_priority_games")) {
    records.push_back(saved::Reg{true, std::string(w.path), std::string(w.name), target_of(w)});
  }
  return records;
}

void BM_BackupSaveLoad_engine(benchmark::State& state) {
  test::TempFolder dir;
  test::FakeMachine machine;
  give_folders(machine, dir.path());
  const auto records = four_records();
  for (auto _ : state) {
    if (!save_backup(machine, "gpu_priority_games", records)) return fail(state, "save");
    benchmark::DoNotOptimize(load_backup(machine, "gpu_priority_games"));
  }
}
void BM_BackupSaveLoad_floor(benchmark::State& state) {
  test::TempFolder dir;
  const auto text = backup_text(four_records());
  const auto file = dir.path() / "gpu_priority_games.json";
  for (auto _ : state) {
    if (!write_file_atomic(file, text)) return fail(state, "write");
    benchmark::DoNotOptimize(read_file(file));
  }
}

// A registry export of a real machine's size: 100 000 keys of eight values, about 70 MiB.
const std::string& large_export() {
  static const std::string bytes = [] {
    RegistryTree tree;
    for (long k = 0; k < 100000; ++k) {
      auto* key = tree.create(Hive::local_machine, "SOFTWARE\\Vendor" + std::to_string(k % 97) +
                                                       "\\Product" + std::to_string(k));
      for (int v = 0; v < 8; ++v) {
        RegistryTree::set(*key, "Value" + std::to_string(v),
                          v % 2 ? dword_value(static_cast<std::uint32_t>(k))
                                : sz_value("C:\\Program Files\\Vendor\\Product " + std::to_string(k)));
      }
    }
    return write_reg_file(tree);
  }();
  return bytes;
}

void BM_RegistryFileParse(benchmark::State& state) {
  const auto& bytes = large_export();
  for (auto _ : state) {
    auto tree = parse_reg_file(bytes);
    if (!tree) return fail(state, tree.error());
    state.PauseTiming();  // freeing the tree is not part of reading it
    tree = std::unexpected(std::string());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void BM_RegistryFileWrite(benchmark::State& state) {
  const auto tree = parse_reg_file(large_export());
  if (!tree) return fail(state, tree.error());
  for (auto _ : state) benchmark::DoNotOptimize(write_reg_file(*tree));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large_export().size()));
}
// The hardware's own pace for the same bytes: one copy of them.
void BM_RegistryFileCopy_floor(benchmark::State& state) {
  const auto& bytes = large_export();
  for (auto _ : state) {
    std::string copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Two toggles (an apply, then its revert) of a six-value plan on a sandbox holding the large
// export, in a running program (the registry is cached between commands).
void BM_ToggleOnLargeSandbox_engine(benchmark::State& state) {
  SeededSandbox box;
  if (!box.ok) return fail(state, "seed");
  auto seeded = parse_reg_file(*read_file(box.folder / "registry.reg"));
  auto big = parse_reg_file(large_export());
  if (!seeded || !big) return fail(state, "parse");
  // The seeded machine's keys with the large export's beside them.
  for (auto& sub : big->root("HKEY_LOCAL_MACHINE", true)->subkeys[0]->subkeys) {
    seeded->create(Hive::local_machine, "SOFTWARE")->subkeys.push_back(std::move(sub));
  }
  if (!write_file_atomic(box.folder / "registry.reg", write_reg_file(*seeded))) return fail(state, "write");
  SandboxMachine machine(box.folder, true);
  if (!apply_tweak(machine, "disable_tips_ads") || !revert_tweak(machine, "disable_tips_ads")) return fail(state, "warm-up");
  test::FileRewrites rewrites(box.folder / "registry.reg");
  for (auto _ : state) {
    if (auto on = apply_tweak(machine, "disable_tips_ads"); !on) return fail(state, on.error());
    if (auto off = revert_tweak(machine, "disable_tips_ads"); !off) return fail(state, off.error());
  }
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(box.folder / "registry.reg")) / 1048576.0;
  state.counters["rewrites_per_command"] = static_cast<double>(rewrites.take()) / (2.0 * static_cast<double>(state.iterations()));
}

}  // namespace
}  // namespace kite

BENCHMARK(kite::BM_RegistryTweaksInMemory_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(kite::BM_RegistryTweaksInMemory_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(kite::BM_RegistryTweaksOnTheSandbox_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(kite::BM_RegistryTweaksOnTheSandbox_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(kite::BM_ListApplied_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(kite::BM_ListApplied_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(kite::BM_BackupSaveLoad_engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(kite::BM_BackupSaveLoad_floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(kite::BM_RegistryFileParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(kite::BM_RegistryFileWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(kite::BM_RegistryFileCopy_floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(kite::BM_ToggleOnLargeSandbox_engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
