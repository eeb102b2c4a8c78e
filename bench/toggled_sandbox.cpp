// kite-bench-toggled-sandbox FOLDER: makes FOLDER a fresh sandbox, with administrator rights,
// in which every toggle is on (one backup each), and prints how many are.
#include <cstdio>
#include <filesystem>

#include "every_toggle.h"
#include "platform/sandbox_machine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kite-bench-toggled-sandbox FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::remove_all(folder);
  if (auto seeded = kite::sandbox::ensure_seeded(folder); !seeded) {
    std::fprintf(stderr, "kite-bench-toggled-sandbox: %s\n", seeded.error().c_str());
    return 1;
  }
  kite::SandboxMachine machine(folder, true);
  std::printf("applied %zu\n", kite::bench::apply_every_toggle(machine));
  return 0;
}
