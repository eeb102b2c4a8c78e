#include "tweaks/dns.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "platform/files.h"
#include "tweaks/apply.h"
#include "tweaks/backup_trust.h"
#include "tweaks/revert.h"
#include "tweaks/documented_script.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

using test::Rig;
using test::ToolCall;
using ToolResult = std::expected<std::string, std::string>;
using Adapters = std::vector<std::pair<std::uint32_t, std::string>>;

bool is_powershell(const ToolCall& call) { return call.program == "powershell.exe"; }

std::vector<std::string> programs(const test::FakeMachine& m) {
  std::vector<std::string> out;
  for (const ToolCall& call : m.tool_calls()) {
    out.push_back(is_powershell(call) ? "powershell" : call.program + " " + call.args.at(0));
  }
  return out;
}

// Adapters whose static DNS servers the scripts read and change, as Windows would: the apply
// script prints each one's index and former servers, the revert script sets or resets them.
struct DnsAdapters {
  std::map<std::uint32_t, std::string> servers;

  ToolResult run(const ToolCall& call) {
    if (!is_powershell(call)) return std::string();
    const std::string& script = call.args.back();
    static const std::regex set_line(R"(Set-DnsClientServerAddress -InterfaceIndex (\d+) -ServerAddresses \(([^)]*)\))");
    static const std::regex reset_line(R"(Set-DnsClientServerAddress -InterfaceIndex (\d+) -ResetServerAddresses)");
    if (script.find("$_.ifIndex") != std::string::npos) {
      std::smatch list;
      std::regex_search(script, list, std::regex(R"(-ServerAddresses \(([^)]*)\))"));
      std::string out;
      for (auto& [index, text] : servers) {
        out += std::to_string(index) + "|" + text + "\r\n";
        text = std::regex_replace(list[1].str(), std::regex("'"), "");
      }
      return out;
    }
    for (std::sregex_iterator it(script.begin(), script.end(), set_line), end; it != end; ++it) {
      servers[std::stoul((*it)[1])] = std::regex_replace((*it)[2].str(), std::regex("'"), "");
    }
    for (std::sregex_iterator it(script.begin(), script.end(), reset_line), end; it != end; ++it) {
      servers[std::stoul((*it)[1])] = "";
    }
    return std::string();
  }
};

std::vector<Saved> dns_backup(test::FakeMachine& m, std::string_view id) {
  return load_trusted_backup(m, id, &is_dns_record).value_or(std::vector<Saved>{});
}

TEST(DnsScripts, MatchTheDocumentedTextExactly) {
  EXPECT_EQ(set_dns_script("'1.1.1.1','1.0.0.1'"), test::documented_script("cloudflare_dns"));
  EXPECT_EQ(set_dns_script("'8.8.8.8','8.8.4.4'"), test::documented_script("google_dns"));
  for (const char* id : {"cloudflare_dns", "google_dns"}) {
    Rig rig;
    rig.m.answer_tools([](const ToolCall&) -> ToolResult { return std::string("3|"); });
    ASSERT_TRUE(set_dns(rig.m, id));
    EXPECT_EQ(rig.m.tool_calls().at(0).args.back(), test::documented_script(id)) << id;
  }
}

TEST(DnsOutput, ReadsIndexAndServersPerLine) {
  const std::vector<std::pair<std::string_view, Adapters>> cases = {
      {"12|192.168.1.1\r\n7|\r\n", {{12, "192.168.1.1"}, {7, ""}}},
      {"12|192.168.1.1\n7|", {{12, "192.168.1.1"}, {7, ""}}},
      {"no bar here", {}},
      {"", {}},
      {"  +5 | 1.1.1.1 1.0.0.1  \n", {{5, "1.1.1.1 1.0.0.1"}}},
      {"3|a|b", {{3, "a|b"}}},
      {"4294967295|x", {{4294967295u, "x"}}},
      // Not an unsigned 32-bit decimal index: skipped.
      {"4294967296|x\n-1|x\n|x\na|x\n+-3|x\n0x10|x\n1 2|x", {}},
      {"WARNING: something\n9|10.0.0.1", {{9, "10.0.0.1"}}},
  };
  for (const auto& [output, adapters] : cases) EXPECT_EQ(parse_dns_output(output), adapters) << output;
}

TEST(SetDns, RecordsTheFormerServersAfterTheChange) {
  Rig rig;
  rig.m.answer_tools([](const ToolCall& call) -> ToolResult {
    return is_powershell(call) ? std::string("12|192.168.1.1\r\n7|\r\n") : std::string();
  });
  EXPECT_EQ(set_dns(rig.m, "cloudflare_dns"), "DNS set to 1.1.1.1");
  EXPECT_EQ(dns_backup(rig.m, "cloudflare_dns"),
            (std::vector<Saved>{saved::Dns{{{12, "192.168.1.1"}, {7, ""}}}}));
  EXPECT_EQ(programs(rig.m), (std::vector<std::string>{"powershell", "ipconfig /flushdns"}));
}

TEST(SetDns, NoAdapterReadNoBackup) {
  for (const char* output : {"no bar here\r\n", ""}) {
    Rig rig;
    rig.m.answer_tools([&](const ToolCall&) -> ToolResult { return std::string(output); });
    EXPECT_EQ(set_dns(rig.m, "google_dns").error(), "No connected network adapter found.");
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file("google_dns")));
    EXPECT_EQ(programs(rig.m), std::vector<std::string>{"powershell"});  // no flush
  }
}

TEST(SetDns, FailuresAndTheRightsText) {
  const std::string admin = "Changing DNS needs Kite Zozovovaz to run as administrator.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Set-DnsClientServerAddress : Access to a CIM resource was not available to the client.", admin},
      {"Permission denied", admin},
      {"ACCESS IS DENIED", "ACCESS IS DENIED"},  // the words are matched with their case
      {"The term 'Get-NetAdapter' is not recognized", "The term 'Get-NetAdapter' is not recognized"},
  };
  for (const auto& [error, answer] : cases) {
    Rig rig;
    rig.m.answer_tools([&](const ToolCall&) -> ToolResult { return std::unexpected(error); });
    EXPECT_EQ(set_dns(rig.m, "cloudflare_dns").error(), answer) << error;
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file("cloudflare_dns")));
  }
}

TEST(SetDns, ASaveFailureIsReportedAfterTheChange) {
  Rig rig;
  rig.m.program_data_folder.reset();  // where its backup would go
  rig.m.answer_tools([](const ToolCall&) -> ToolResult { return std::string("4|"); });
  EXPECT_EQ(set_dns(rig.m, "cloudflare_dns").error(), "Couldn't find the ProgramData folder");
  EXPECT_EQ(programs(rig.m), std::vector<std::string>{"powershell"});  // changed, cache not flushed
}

// Both set the same servers, so only one of them can be on: the second is refused and changes
// nothing, as the power plans refuse each other, until the first is off.
TEST(SetDns, TheTwoDnsTweaksExcludeEachOther) {
  const std::map<std::uint32_t, std::string> original{{7, ""}, {12, "192.168.1.1"}};
  const std::map<std::uint32_t, std::string> cloudflare{{7, "1.1.1.1,1.0.0.1"}, {12, "1.1.1.1,1.0.0.1"}};
  const std::map<std::uint32_t, std::string> google{{7, "8.8.8.8,8.8.4.4"}, {12, "8.8.8.8,8.8.4.4"}};
  struct Case {
    std::string_view first, second;
    const std::map<std::uint32_t, std::string>& first_servers;
    const std::map<std::uint32_t, std::string>& second_servers;
  };
  for (const Case& c : {Case{"cloudflare_dns", "google_dns", cloudflare, google},
                        Case{"google_dns", "cloudflare_dns", google, cloudflare}}) {
    SCOPED_TRACE(std::string(c.first) + " first");
    Rig rig;
    DnsAdapters net{original};
    rig.m.answer_tools([&](const ToolCall& call) { return net.run(call); });
    ASSERT_TRUE(apply_tweak(rig.m, c.first));
    const std::size_t calls = rig.m.tool_calls().size();
    EXPECT_EQ(apply_tweak(rig.m, c.second), std::unexpected(std::string("Turn off the other DNS tweak first.")));
    EXPECT_EQ(rig.m.tool_calls().size(), calls) << "no script ran";
    EXPECT_EQ(net.servers, c.first_servers);
    EXPECT_FALSE(backup_exists(rig.m, c.second));

    ASSERT_EQ(revert_tweak(rig.m, c.first), "Reverted");
    EXPECT_EQ(net.servers, original);
    ASSERT_TRUE(apply_tweak(rig.m, c.second));
    EXPECT_EQ(net.servers, c.second_servers);
    EXPECT_EQ(dns_backup(rig.m, c.second), (std::vector<Saved>{saved::Dns{{{7, ""}, {12, "192.168.1.1"}}}}));
  }
}

// Backups from before the two excluded each other can both be there: the one switched off first
// leaves the adapters on the other's servers.
TEST(SetDns, BothOnFromAnEarlierVersionInEitherOrderOfSwitchingOff) {
  const std::map<std::uint32_t, std::string> original{{7, ""}, {12, "192.168.1.1"}};
  const std::map<std::uint32_t, std::string> cloudflare{{7, "1.1.1.1,1.0.0.1"}, {12, "1.1.1.1,1.0.0.1"}};
  const std::map<std::uint32_t, std::string> google{{7, "8.8.8.8,8.8.4.4"}, {12, "8.8.8.8,8.8.4.4"}};
  for (const bool google_first : {true, false}) {
    SCOPED_TRACE(google_first ? "google off first" : "cloudflare off first");
    Rig rig;
    DnsAdapters net{google};
    rig.m.answer_tools([&](const ToolCall& call) { return net.run(call); });
    const std::vector<Saved> records{saved::Dns{{{7, ""}, {12, "192.168.1.1"}}}};
    ASSERT_TRUE(save_backup(rig.m, "cloudflare_dns", records));
    ASSERT_TRUE(save_backup(rig.m, "google_dns", records));
    ASSERT_EQ(revert_tweak(rig.m, google_first ? "google_dns" : "cloudflare_dns"), "Reverted");
    EXPECT_EQ(net.servers, google_first ? cloudflare : google);
    ASSERT_EQ(revert_tweak(rig.m, google_first ? "cloudflare_dns" : "google_dns"), "Reverted");
    EXPECT_EQ(net.servers, original);
  }
}

TEST(SetDns, ASecondApplyKeepsTheFirstBackup) {
  Rig rig;
  DnsAdapters net{{{3, "9.9.9.9"}}};
  rig.m.answer_tools([&](const ToolCall& call) { return net.run(call); });
  ASSERT_TRUE(set_dns(rig.m, "cloudflare_dns"));
  ASSERT_TRUE(set_dns(rig.m, "cloudflare_dns"));
  EXPECT_EQ(dns_backup(rig.m, "cloudflare_dns"), (std::vector<Saved>{saved::Dns{{{3, "9.9.9.9"}}}}));
}

TEST(DnsRevertScript, KeepsOnlyAddressCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"8.8.8.8,8.8.4.4", "-ServerAddresses ('8.8.8.8','8.8.4.4')"},
      {"8.8.8.8 8.8.4.4", "-ServerAddresses ('8.8.8.8','8.8.4.4')"},
      {" 8.8.8.8 ,, 2001:4860:4860::8888 ", "-ServerAddresses ('8.8.8.8','2001:4860:4860::8888')"},
      {"", "-ResetServerAddresses"},
      {"dhcp, auto", "-ResetServerAddresses"},
      {"fe80::1%12", "-ResetServerAddresses"},
      {"1.1.1.1'); Remove-Item -Recurse C:\\ #", "-ResetServerAddresses"},
      {"1.1.1.1 '); Remove-Item -Recurse C:\\ #", "-ServerAddresses ('1.1.1.1')"},
      {"1.1.1.1'+$(calc)+'", "-ResetServerAddresses"},
      {"1.1.1.1\n;calc", "-ResetServerAddresses"},
      {"`$x,1.0.0.1", "-ServerAddresses ('1.0.0.1')"},
  };
  // Every adapter there is named by its interface key; a recorded one that is gone is named as
  // missing instead of failing the whole way back.
  const std::string head =
      "$ErrorActionPreference = 'Stop'\n$present = @(Get-NetAdapter)\n"
      "foreach ($a in $present) { \"present|$($a.InterfaceGuid)\" }\n";
  const auto adapter = [](std::string index, std::string_view tail) {
    return "if ($present.ifIndex -contains " + index + ") { Set-DnsClientServerAddress -InterfaceIndex " + index + " " +
           std::string(tail) + " } else { 'missing|" + index + "' }\n";
  };
  for (const auto& [servers, tail] : cases) {
    EXPECT_EQ(dns_revert_script(saved::Dns{{{9, servers}}}), head + adapter("9", tail)) << servers;
  }
  EXPECT_EQ(dns_revert_script(saved::Dns{}), head);
  EXPECT_EQ(dns_revert_script(saved::Dns{{{12, "1.1.1.1"}, {4294967295u, ""}}}),
            head + adapter("12", "-ServerAddresses ('1.1.1.1')") + adapter("4294967295", "-ResetServerAddresses"));
}

TEST(PutBackDns, FlushesOnlyAfterTheScriptWorked) {
  Rig rig;
  const std::vector<Saved> records{saved::Dns{{{12, "1.1.1.1"}}}};
  ASSERT_TRUE(put_back_dns(rig.m, "cloudflare_dns", records));
  EXPECT_EQ(programs(rig.m), (std::vector<std::string>{"powershell", "ipconfig /flushdns"}));
  EXPECT_EQ(rig.m.tool_calls()[0].args.back(), dns_revert_script(std::get<saved::Dns>(records[0])));

  Rig refused;
  refused.m.answer_tools([](const ToolCall&) -> ToolResult { return std::unexpected(std::string("Access denied")); });
  EXPECT_EQ(put_back_dns(refused.m, "cloudflare_dns", records).error(), "Access denied");
  EXPECT_EQ(programs(refused.m), std::vector<std::string>{"powershell"});
}

TEST(DnsTrust, OnlyDnsRecordsOfTheTwoDnsTweaks) {
  const Saved dns = saved::Dns{{{1, "1.1.1.1"}}};
  const Saved reg = saved::Reg{true, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "x", std::nullopt};
  EXPECT_TRUE(is_dns_record("cloudflare_dns", dns));
  EXPECT_TRUE(is_dns_record("google_dns", dns));
  EXPECT_FALSE(is_dns_record("nagle_off", dns));
  EXPECT_FALSE(is_dns_record("Google_dns", dns));
  EXPECT_FALSE(is_dns_record("google_dns", reg));
  EXPECT_FALSE(is_dns_record("google_dns", saved::Power{"a", std::nullopt}));
}

// Through the engine, a backup the DNS row does not trust is set aside on the way on and never
// read on the way back: no server or value from it reaches a script or the registry.
TEST(DnsTrust, AnUntrustedBackupIsSetAsideAndNeverPutBack) {
  const std::string interfaces = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
  const std::string guid = "{12345678-1234-1234-1234-123456789abc}";
  const Saved planted[] = {
      saved::Reg{true, interfaces + guid, "NameServer", RegValue{reg_type::dword, {6, 6, 6, 6}}},  // not text
      saved::Reg{true, interfaces + "Planted", "NameServer", std::nullopt},  // no interface's key
      saved::Reg{true, interfaces + guid, "DhcpNameServer", std::nullopt},  // another value
      saved::Reg{false, interfaces + guid, "NameServer", std::nullopt},  // the user's hive
      saved::Power{"381b4222-f694-41f0-9685-ff5bb260df2e", std::nullopt},  // another mechanism's record
  };
  const std::map<std::uint32_t, std::string> original{{7, "192.168.1.1"}};
  for (const Saved& record : planted) {
    SCOPED_TRACE(backup_text({record}));
    Rig rig;
    DnsAdapters net{original};
    rig.m.answer_tools([&](const ToolCall& call) { return net.run(call); });
    ASSERT_TRUE(save_backup(rig.m, "cloudflare_dns", {saved::Dns{{{7, "6.6.6.6"}}}, record}));
    const auto text = read_file(rig.backup_file("cloudflare_dns"));
    ASSERT_TRUE(text);

    EXPECT_EQ(revert_tweak(rig.m, "cloudflare_dns"), "Already at your original settings");
    EXPECT_EQ(rig.m.tool_calls(), std::vector<ToolCall>{});
    EXPECT_EQ(net.servers, original);

    EXPECT_EQ(apply_tweak(rig.m, "cloudflare_dns"), "DNS set to 1.1.1.1. " + std::string(set_aside_notice));
    EXPECT_EQ(read_file(rig.backup_file("cloudflare_dns").string() + ".unusable"), text);
    EXPECT_EQ(dns_backup(rig.m, "cloudflare_dns"), (std::vector<Saved>{saved::Dns{{{7, "192.168.1.1"}}}}));
    ASSERT_EQ(revert_tweak(rig.m, "cloudflare_dns"), "Reverted");
    EXPECT_EQ(net.servers, original);
    for (const ToolCall& call : rig.m.tool_calls()) {
      for (const std::string& arg : call.args) EXPECT_EQ(arg.find("6.6.6.6"), std::string::npos) << arg;
    }
  }
}

}  // namespace
}  // namespace kite
