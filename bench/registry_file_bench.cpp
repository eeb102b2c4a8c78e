// How the sandbox copes with a user's own registry export: parsing and writing regedit's format,
// and one registry call with the file cached and after it changed.
//   kite-bench-registry [KEYS]   (default 100000 keys of 8 values, about the size of a full export)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/commands.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long keys = argc > 1 ? std::atol(argv[1]) : 100000;
  kite::RegistryTree tree;
  tree.create(kite::Hive::local_machine, "SOFTWARE");
  for (long k = 0; k < keys; ++k) {
    auto* key = tree.create(kite::Hive::local_machine,
                            "SOFTWARE\\Vendor" + std::to_string(k % 97) + "\\Product" + std::to_string(k));
    for (int v = 0; v < 8; ++v) {
      kite::RegistryTree::set(*key, "Value" + std::to_string(v),
                              v % 2 ? kite::dword_value(static_cast<std::uint32_t>(k))
                                    : kite::sz_value("C:\\Program Files\\Vendor\\Product " + std::to_string(k)));
    }
  }
  auto start = clock_type::now();
  const auto bytes = kite::write_reg_file(tree);
  std::printf("write   %8.1f ms  %6.1f MiB\n", ms_since(start), bytes.size() / 1048576.0);
  start = clock_type::now();
  const auto parsed = kite::parse_reg_file(bytes);
  std::printf("parse   %8.1f ms\n", ms_since(start));
  if (!parsed) return 1;

  const auto folder = std::filesystem::temp_directory_path() / "kite-bench-sandbox";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  if (!kite::write_file_atomic(folder / "registry.reg", bytes) ||
      !kite::sandbox::ensure_seeded(folder)) {
    return 1;
  }
  kite::SandboxMachine machine(folder, true);
  start = clock_type::now();
  kite::is_elevated(machine);
  std::printf("first is_elevated  %8.1f ms (reads the file)\n", ms_since(start));
  start = clock_type::now();
  for (int i = 0; i < 1000; ++i) kite::is_elevated(machine);
  std::printf("cached is_elevated %8.3f ms each\n", ms_since(start) / 1000);
  start = clock_type::now();
  auto key = machine.create_key(kite::Hive::current_user, "Software\\Bench");
  if (!key || !machine.set_value(*key, "v", kite::dword_value(1))) return 1;
  std::printf("create + set       %8.1f ms (two rewrites)\n", ms_since(start));
  std::filesystem::remove_all(folder);
  return 0;
}
