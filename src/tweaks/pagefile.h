#pragma once
// A fixed-size pagefile sized for the installed memory, set through PowerShell's CIM cmdlets.
// The script prints what paging was like before (automatic or manual, and the former sizes of
// every pagefile by name), which becomes a marker after the change; the revert brings back
// exactly that: system-managed paging, each pagefile with its own sizes, or no pagefile.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <variant>

#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/inspect.h"
#include "tweaks/mechanisms.h"

namespace kite {

std::span<const std::string_view> pagefile_ids();

TweakResult set_pagefile(Machine& machine, std::string_view id);
std::expected<void, std::string> put_back_pagefile(Machine& machine, std::string_view id,
                                                   std::span<const Saved> records);
// The marker pagefile_marker / config with a text `old`.
bool is_pagefile_marker(std::string_view id, const Saved& record);

// Prints {auto|manual}|{initial MB}|{maximum MB}|{former initial}|{former maximum} (the first
// pagefile's; empty when there was no pagefile setting), then file|{name}|{initial}|{maximum}
// for every pagefile setting there was.
std::string_view pagefile_script();

namespace paging {
struct Automatic {
  friend bool operator==(Automatic, Automatic) = default;
};
struct Sized {
  std::uint32_t initial_mb = 0;
  std::uint32_t maximum_mb = 0;
  friend bool operator==(Sized, Sized) = default;
};
struct NoPagefile {
  friend bool operator==(NoPagefile, NoPagefile) = default;
};
struct Named {
  std::string name;  // "C:\pagefile.sys"
  std::uint32_t initial_mb = 0;
  std::uint32_t maximum_mb = 0;
  friend bool operator==(const Named&, const Named&) = default;
};
// Every pagefile by name with its own sizes.
struct Each {
  std::vector<Named> files;
  friend bool operator==(const Each&, const Each&) = default;
};
}  // namespace paging
// Sized: a marker from before each pagefile was listed (the first one's sizes, for all).
using FormerPaging = std::variant<paging::Automatic, paging::Sized, paging::NoPagefile, paging::Each>;

// What the marker says paging was. A marker without the former sizes (three fields), or one that
// does not read (a file line among them too), gives system-managed paging.
FormerPaging former_paging(std::string_view marker);
std::string pagefile_revert_script(const FormerPaging& former);

// One row: paging as the marker recorded it, the fixed size the tweak sets, and the pagefiles now
// from the shared read-back.
std::vector<SettingView> inspect_pagefile(Readings& now, std::string_view id, const std::vector<Saved>* trusted);

// The row of the mechanism table that serves the pagefile tweak.
extern const Mechanism pagefile_mechanism;

}  // namespace kite
