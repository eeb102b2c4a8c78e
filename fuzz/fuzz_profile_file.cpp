// A profile file as any program may have written it: any bytes are read or refused without
// harm; what is read as text is valid UTF-8; the same text saved as UTF-16 LE with its mark (as
// Windows PowerShell saves it) reads back as the same text and the same profile or refusal;
// a profile that is read names only tweaks of the catalogue, each once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "lib/catalogue.h"
#include "lib/profile_file.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = kite::profile_file_text(bytes);
  const auto read = kite::read_profile_file(bytes);
  if (!text) {
    if (read) std::abort();
    return 0;
  }
  if (!kite::is_valid_utf8(*text)) std::abort();
  std::string wide = "\xFF\xFE";
  for (const auto byte : kite::utf16le_bytes(*text)) wide += static_cast<char>(byte);
  if (kite::profile_file_text(wide) != text) std::abort();
  const auto again = kite::read_profile_file(wide);
  if (read.has_value() != again.has_value()) std::abort();
  if (read) {
    if (read->name != again->name || read->tweaks != again->tweaks) std::abort();
    const std::set<std::string> once(read->tweaks.begin(), read->tweaks.end());
    if (once.size() != read->tweaks.size()) std::abort();
    if (!std::ranges::all_of(read->tweaks, [](const std::string& id) { return kite::find_catalogue_toggle(id); })) {
      std::abort();
    }
  }
  return 0;
}
