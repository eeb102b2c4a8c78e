#include "tweaks/interface_values.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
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
constexpr auto HKLM = Hive::local_machine;

constexpr std::string_view guid = "{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B31}";
const std::string key = std::string(interfaces_key) + std::string(guid);

Saved record(std::string path, std::string name, std::optional<RegValue> old) {
  return saved::Reg{true, std::move(path), std::move(name), std::move(old)};
}

TEST(InterfaceScripts, MatchTheDocumentedTextExactly) {
  for (const char* id : {"nagle_off", "tcp_ack_freq"}) {
    EXPECT_EQ(interface_values_script(interface_values(id)), test::documented_script(id)) << id;
    Rig rig;
    ASSERT_TRUE(set_interface_values(rig.m, id));
    EXPECT_EQ(rig.m.tool_calls().at(0).args.back(), test::documented_script(id)) << id;
  }
  EXPECT_TRUE(interface_values("hags").empty());
}

TEST(InterfaceOutput, OneRecordPerInterfaceAndValue) {
  const std::string other = "{00000000-0000-0000-0000-00000000000a}";
  struct Case {
    std::string output;
    std::vector<Saved> records;
  };
  const std::vector<Case> cases = {
      {std::string(guid) + "|TcpNoDelay=-1|TcpAckFrequency=2",
       {record(key, "TcpNoDelay", std::nullopt), record(key, "TcpAckFrequency", dword_value(2))}},
      {std::string(guid) + "|TcpAckFrequency=0\r\n" + other + "|TcpAckFrequency=-1\r\n",
       {record(key, "TcpAckFrequency", dword_value(0)),
        record(std::string(interfaces_key) + other, "TcpAckFrequency", std::nullopt)}},
      // A former value that does not read counts as none; the name is kept as printed.
      {"  " + std::string(guid) + "|TcpNoDelay= +3 |junk|TcpAckFrequency=abc|=5 ",
       {record(key, "TcpNoDelay", dword_value(3)), record(key, "TcpAckFrequency", std::nullopt),
        record(key, "", dword_value(5))}},
      {std::string(guid) + "|TcpNoDelay=2147483648", {record(key, "TcpNoDelay", std::nullopt)}},
      {std::string(guid), {}},
      {"", {}},
      // Not an interface GUID: its records could never be trusted, so there are none.
      {"{A1}|TcpNoDelay=-1|TcpAckFrequency=2", {}},
      {"..\\..\\Run|TcpNoDelay=1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_interface_output(c.output), c.records) << c.output;
}

TEST(SetInterfaceValues, ASecondApplyKeepsTheFirstFormerValues) {
  Rig rig;
  int runs = 0;
  rig.m.answer_tools([&](const ToolCall&) -> ToolResult {
    ++runs;
    return std::string(guid) + (runs == 1 ? "|TcpNoDelay=-1|TcpAckFrequency=2" : "|TcpNoDelay=1|TcpAckFrequency=1");
  });
  EXPECT_EQ(set_interface_values(rig.m, "nagle_off"), "Nagle's algorithm disabled");
  EXPECT_EQ(set_interface_values(rig.m, "nagle_off"), "Nagle's algorithm disabled");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(load_trusted_backup(rig.m, "nagle_off", &is_interface_record),
            (std::vector<Saved>{record(key, "TcpNoDelay", std::nullopt),
                                record(key, "TcpAckFrequency", dword_value(2))}));
}

// Interface keys whose values the script reads and sets, as Windows would.
struct Interfaces {
  test::FakeMachine& m;
  std::vector<std::string> guids;

  ToolResult run(const ToolCall& call) {
    const std::string& script = call.args.back();
    std::string out;
    for (const std::string& g : guids) {
      const std::string path = std::string(interfaces_key) + g;
      out += (out.empty() ? "" : "\n") + g;
      for (const std::string name : {"TcpNoDelay", "TcpAckFrequency"}) {
        if (script.find("-Name '" + name + "' -Value 1") == std::string::npos) continue;
        const auto old = m.get(Hive::local_machine, path, name);
        out += "|" + name + "=" + (old ? std::to_string(*as_u32(*old)) : "-1");
        m.put(Hive::local_machine, path, name, dword_value(1));
      }
    }
    return out;
  }
};

TEST(SetInterfaceValues, TheTwoTweaksShareTcpAckFrequencyInEitherOrder) {
  const std::string second = std::string(interfaces_key) + "{00000000-0000-0000-0000-00000000000a}";
  for (const bool nagle_first : {true, false}) {
    SCOPED_TRACE(nagle_first ? "nagle_off off first" : "tcp_ack_freq off first");
    Rig rig;
    rig.m.put(HKLM, key, "TcpAckFrequency", dword_value(2));
    rig.m.put_key(HKLM, second);
    Interfaces net{rig.m, {std::string(guid), "{00000000-0000-0000-0000-00000000000a}"}};
    rig.m.answer_tools([&](const ToolCall& call) { return net.run(call); });
    const std::string start = write_reg_file(rig.m.snapshot());
    ASSERT_TRUE(apply_tweak(rig.m, "nagle_off"));
    ASSERT_TRUE(apply_tweak(rig.m, "tcp_ack_freq"));
    // What nagle_off recorded, not the 1 it wrote.
    EXPECT_EQ(load_trusted_backup(rig.m, "tcp_ack_freq", &is_interface_record),
              (std::vector<Saved>{record(key, "TcpAckFrequency", dword_value(2)),
                                  record(second, "TcpAckFrequency", std::nullopt)}));

    ASSERT_EQ(revert_tweak(rig.m, nagle_first ? "nagle_off" : "tcp_ack_freq"), "Reverted");
    EXPECT_EQ(rig.m.get(HKLM, key, "TcpAckFrequency"), dword_value(1));  // the other still sets it
    EXPECT_EQ(rig.m.get(HKLM, second, "TcpAckFrequency"), dword_value(1));
    EXPECT_EQ(rig.m.get(HKLM, key, "TcpNoDelay"), nagle_first ? std::nullopt : std::optional(dword_value(1)));
    ASSERT_EQ(revert_tweak(rig.m, nagle_first ? "tcp_ack_freq" : "nagle_off"), "Reverted");
    EXPECT_EQ(test::reg_difference(write_reg_file(rig.m.snapshot()), start), "");
  }
}

TEST(SetInterfaceValues, FailuresPassUnchangedAndRecordNothing) {
  Rig rig;
  rig.m.answer_tools([](const ToolCall&) -> ToolResult { return std::unexpected(std::string("No connected adapters found")); });
  EXPECT_EQ(set_interface_values(rig.m, "tcp_ack_freq").error(), "No connected adapters found");
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("tcp_ack_freq")));

  Rig unsaved;
  unsaved.m.program_data_folder.reset();  // where its backup would go
  unsaved.m.answer_tools([](const ToolCall&) -> ToolResult { return std::string(guid) + "|TcpAckFrequency=-1"; });
  EXPECT_EQ(set_interface_values(unsaved.m, "tcp_ack_freq").error(), "Couldn't find the ProgramData folder");
}

TEST(PutBackInterfaceValues, RestoresOrRemovesEachValue) {
  Rig rig;
  rig.m.put(HKLM, key, "TcpNoDelay", dword_value(1));
  rig.m.put(HKLM, key, "TcpAckFrequency", dword_value(1));
  ASSERT_TRUE(put_back_interface_values(
      rig.m, "nagle_off",
      std::vector<Saved>{record(key, "TcpNoDelay", std::nullopt), record(key, "TcpAckFrequency", dword_value(2))}));
  EXPECT_EQ(rig.m.get(HKLM, key, "TcpNoDelay"), std::nullopt);
  EXPECT_EQ(rig.m.get(HKLM, key, "TcpAckFrequency"), dword_value(2));

  rig.m.set_elevated(false);
  EXPECT_EQ(put_back_interface_values(rig.m, "tcp_ack_freq",
                                      std::vector<Saved>{record(key, "TcpAckFrequency", dword_value(7))})
                .error(),
            access_denied_text);
}

TEST(InterfaceTrust, OwnValuesBelowOneInterfaceKeyOnly) {
  const std::string lower = "system\\currentcontrolset\\services\\tcpip\\parameters\\interfaces\\" + std::string(guid);
  const RegValue two = dword_value(2);
  struct Case {
    std::string_view id;
    Saved record;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"nagle_off", record(key, "TcpNoDelay", std::nullopt), true},
      {"nagle_off", record(key, "TcpAckFrequency", two), true},
      {"tcp_ack_freq", record(key, "TcpAckFrequency", two), true},
      {"tcp_ack_freq", record(lower, "TcpAckFrequency", two), true},  // the registry ignores case
      {"tcp_ack_freq", record(key, "TcpNoDelay", two), false},         // another tweak's value
      {"nagle_off", record(key, "tcpnodelay", two), false},
      {"nagle_off", record(key, "TcpNoDelay", sz_value("1")), true},  // held as text, recorded as it was
      {"nagle_off", record(key, "TcpNoDelay", RegValue{reg_type::none, {}}), true},
      {"nagle_off", record(key, "TcpNoDelay", RegValue{reg_type::dword, {1, 0}}), false},
      {"nagle_off", record(key, "TcpNoDelay", RegValue{12, {1, 0, 0, 0}}), false},  // no registry type
      {"nagle_off", record(key + "\\x", "TcpNoDelay", two), false},
      {"nagle_off", record(key + "\\..\\..\\..\\Run", "TcpNoDelay", two), false},
      {"nagle_off", record(std::string(interfaces_key) + "6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B31", "TcpNoDelay", two), false},
      {"nagle_off", record(std::string(interfaces_key) + "{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B3}", "TcpNoDelay", two), false},
      {"nagle_off", record(std::string(interfaces_key) + "{6F4C2A1E-8B3D-4E57-9A10_2C7D5E9F0B31}", "TcpNoDelay", two), false},
      {"nagle_off", record(std::string(interfaces_key) + "{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B3G}", "TcpNoDelay", two), false},
      {"nagle_off", record("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "TcpNoDelay", two), false},
      {"nagle_off", saved::Reg{false, key, "TcpNoDelay", two}, false},
      {"hags", record(key, "TcpNoDelay", two), false},
      {"nagle_off", saved::Dns{}, false},
  };
  for (const Case& c : cases) {
    const auto* reg = std::get_if<saved::Reg>(&c.record);
    EXPECT_EQ(is_interface_record(c.id, c.record), c.trusted) << c.id << " " << (reg ? reg->path + " " + reg->name : "");
  }
}

}  // namespace
}  // namespace kite
