#pragma once
// The fake machine with its application data in a fresh temp folder, for the tweak tests.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/fake_machine.h"

namespace kite::test {

struct Rig {
  TempFolder dir;
  FakeMachine m;
  Rig() { m.local = dir.path(); }
  std::filesystem::path backup_file(std::string_view id) const {
    return dir.path() / "KiteZozovovaz" / "backups" / (std::string(id) + ".json");
  }
};

}  // namespace kite::test
