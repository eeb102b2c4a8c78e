// PowerShell's own parser over the DNS revert script built from planted backups: it runs nothing
// but Get-NetAdapter and Set-DnsClientServerAddress, expands nothing of the backup, and its only
// strings from it are the addresses that survived the filter.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/sandbox_machine.h"
#include "powershell_tests.h"
#include "support/fake_machine.h"
#include "tweaks/dns.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// For each script file: the parse errors, the commands it runs, the single-quoted strings, and
// every piece of it that would run or expand something other than a plain command.
constexpr std::string_view inspector = R"ps(
$results = foreach ($file in $args) {
  $tokens = $null; $errors = $null
  $ast = [System.Management.Automation.Language.Parser]::ParseFile($file, [ref]$tokens, [ref]$errors)
  $find = { param($type) @($ast.FindAll({ param($n) $n -is $type }.GetNewClosure(), $true)) }
  $L = [System.Management.Automation.Language.StringConstantExpressionAst]
  @{
    errors = @($errors | ForEach-Object { $_.Message })
    commands = @(& $find ([System.Management.Automation.Language.CommandAst]) | ForEach-Object { $_.GetCommandName() })
    quoted = @(& $find $L | Where-Object { $_.StringConstantType -eq 'SingleQuoted' } | ForEach-Object { $_.Value })
    variables = @(& $find ([System.Management.Automation.Language.VariableExpressionAst]) | ForEach-Object { $_.VariablePath.UserPath })
    active = @(& $find ([System.Management.Automation.Language.SubExpressionAst])).Count +
             @(& $find ([System.Management.Automation.Language.ExpandableStringExpressionAst])).Count +
             @(& $find ([System.Management.Automation.Language.InvokeMemberExpressionAst])).Count +
             @(& $find ([System.Management.Automation.Language.ScriptBlockExpressionAst])).Count
  }
}
ConvertTo-Json -InputObject @($results) -Depth 5 -Compress
)ps";


std::vector<json> inspect(const std::vector<std::string>& scripts) {
  test::TempFolder dir;
  std::vector<std::string> args{"-NoProfile", "-NonInteractive", "-File", (dir.path() / "inspect.ps1").string()};
  std::ofstream(dir.path() / "inspect.ps1", std::ios::binary) << inspector;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const fs::path file = dir.path() / ("script" + std::to_string(i) + ".ps1");
    std::ofstream(file, std::ios::binary) << scripts[i];
    args.push_back(file.string());
  }
  const auto out = spawn_tool(test::pwsh_path().string(), "pwsh", "pwsh", args, {});
  EXPECT_TRUE(out) << (out ? "" : out.error());
  if (!out) return {};
  const json parsed = json::parse(*out);
  return std::vector<json>(parsed.begin(), parsed.end());
}

TEST(DnsRevertScriptParse, APlantedTextLeavesOnlyAddresses) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> planted = {
      {"1.1.1.1 '); Remove-Item -Recurse C:\\ #", {"1.1.1.1"}},
      {"8.8.8.8' + (Start-Process calc) + '", {}},
      {"$(Stop-Computer) ${env:x} `n 9.9.9.9", {"9.9.9.9"}},
      {"1.1.1.1\u2019; calc; \u20181.0.0.1", {}},  // typographic quotes end a PowerShell string too
      {"1.1.1.1\"; calc; \"", {}},
      {"1.1.1.1,::1,fe80::1%eth0", {"1.1.1.1", "::1"}},
      {"\n1.1.1.1\nInvoke-Expression x", {}},
      {"\t8.8.4.4\t, 8.8.8.8", {"8.8.4.4", "8.8.8.8"}},
  };
  // Each planted script beside the one a clean record of the addresses it keeps gives: the two
  // must parse alike, so nothing of the planted text but those addresses reaches PowerShell.
  std::vector<std::string> scripts;
  for (const auto& [text, kept] : planted) {
    std::string clean;
    for (const std::string& address : kept) clean += (clean.empty() ? "" : ",") + address;
    scripts.push_back(dns_revert_script(saved::Dns{{{12, text}}}));
    scripts.push_back(dns_revert_script(saved::Dns{{{12, clean}}}));
  }
  const auto results = inspect(scripts);
  ASSERT_EQ(results.size(), 2 * planted.size());
  for (std::size_t i = 0; i < planted.size(); ++i) {
    SCOPED_TRACE(scripts[2 * i]);
    const json& got = results[2 * i];
    EXPECT_EQ(got["errors"], json::array());
    EXPECT_EQ(got["commands"], json::array({"Get-NetAdapter", "Set-DnsClientServerAddress"}));
    // $ErrorActionPreference = 'Stop', the addresses kept, and the answer for a missing adapter.
    std::vector<std::string> quoted{"Stop"};
    quoted.insert(quoted.end(), planted[i].second.begin(), planted[i].second.end());
    quoted.push_back("missing|12");
    EXPECT_EQ(got["quoted"], json(quoted));
    EXPECT_EQ(got, results[2 * i + 1]);
  }
}

}  // namespace
}  // namespace kite
