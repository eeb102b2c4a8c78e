#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "standin.h"

namespace kite::standin {

void print_line(std::string_view line) { std::cout << line << "\r\n"; }
void print_error_line(std::string_view line) { std::cerr << line << "\r\n"; }

}  // namespace kite::standin

int main(int argc, char** argv) {
  using namespace kite::standin;
  std::string name = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "";
  const std::string program = name;
  if (name.size() > 4 && kite::names_equal(std::string_view(name).substr(name.size() - 4), ".exe")) {
    name.resize(name.size() - 4);
  }
  Context ctx;
  ctx.sandbox = kite::sandbox::default_folder();
  ctx.elevated = kite::sandbox::elevated_from_environment();
  ctx.program = program;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  for (const auto& tool : tools()) {
    if (kite::names_equal(tool.name, name)) {
      if (auto seeded = kite::sandbox::ensure_seeded(ctx.sandbox); !seeded) {
        print_error_line(seeded.error());
        return 1;
      }
      return tool.run(ctx, args);
    }
  }
  // What cmd.exe says for a program it cannot find.
  print_error_line("'" + program + "' is not recognized as an internal or external command,");
  print_error_line("operable program or batch file.");
  return 9009;
}
