#include "platform/win32_machine.h"
#include "platform/win32_text.h"

namespace kite {

bool Win32Machine::set_mouse(const std::array<std::int32_t, 3>& values) {
  int parameters[3] = {values[0], values[1], values[2]};
  return ::SystemParametersInfoW(SPI_SETMOUSE, 0, parameters, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) !=
         FALSE;
}

}  // namespace kite
