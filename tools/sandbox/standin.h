#pragma once
// The sandbox's stand-ins for the Windows tools. One program, kite-standin, acts as the tool
// named by its argv[0] (the sandbox starts it under the Windows tool's name). Each tool lives
// in tools/sandbox/tool_NAME.cpp as
//   int tool_NAME(Context& ctx, std::span<const std::string> args);
// printing what the real tool prints and returning its exit code.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kite::standin {

struct Context {
  std::filesystem::path sandbox;  // the sandbox folder (KITE_SANDBOX, always set by the sandbox)
  bool elevated = false;          // KITE_SANDBOX_ADMIN
  std::string program;            // the name the tool was started under
};

using ToolMain = int (*)(Context&, std::span<const std::string>);

struct Tool {
  std::string_view name;  // file stem: "sc", "powershell" (for powershell.exe), ...
  ToolMain run;
};

std::span<const Tool> tools();

// Windows tools end their lines with CR LF.
void print_line(std::string_view line = {});
void print_error_line(std::string_view line);

}  // namespace kite::standin
