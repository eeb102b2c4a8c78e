#pragma once
// The name of the program's own folder below the user's and the machine's data folders
// ({local application data}\KiteZozovovaz\..., {program data}\KiteZozovovaz\...), and the stem
// of the names of its system objects (the window class, the one-instance mutex).

#include <string_view>

namespace kite {

inline constexpr std::string_view folder_name = "KiteZozovovaz";

}  // namespace kite
