#pragma once
// One kite.exe per user and session: the first start holds a named mutex for its lifetime; a
// later start brings the first's window to the front and ends, so there is never a second
// window. A later start that finds no such window starts anyway: any program of the user may
// hold the mutex, and must not keep kite.exe from starting (the lock files keep two programs
// from racing on the same backups).

#include <windows.h>

#include <expected>
#include <optional>
#include <string>

#include "platform/unique_owner.h"

namespace kite::win32 {

// The mutex when this is the first instance of this user in this session; absent when another
// one runs (its mutex may belong to an elevated instance, which this one cannot open).
std::optional<Handle> claim_first_instance();

// Asks the other instance's main window to come forward, restored and in front. It may not
// exist yet when that instance is still starting; it is waited for, a few seconds at most.
// False when none appeared (then this start goes ahead); error (the user's sentence): the
// window could not be asked.
std::expected<bool, std::string> bring_first_instance_forward();

}  // namespace kite::win32
