// kite-invoke NAME [ARGS-JSON]: runs one command through the page's command table against this
// build's machine and prints the answer as one JSON value. Exit status 0 for a success answer,
// 1 for an error answer, 2 when its own arguments are unusable.
#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "lib/commands.h"
#include "platform/this_machine.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The answer ends with a bare line feed on every system.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: kite-invoke NAME [ARGS-JSON]\n";
    return 2;
  }
  const std::string name = argv[1];
  auto args = kite::Json::parse(argc == 3 ? argv[2] : "{}", nullptr, false);
  if (args.is_discarded()) {
    std::cerr << "kite-invoke: ARGS-JSON is not JSON\n";
    return 2;
  }
  if (!args.is_object()) {
    std::cerr << "kite-invoke: ARGS-JSON is not a JSON object\n";
    return 2;
  }
  auto machine = kite::open_this_machine();
  if (!machine) {
    std::cerr << "kite-invoke: " << machine.error() << "\n";
    return 2;
  }
  kite::Bridge bridge(**machine);
  const auto answer = bridge.invoke_and_wait(name, args);
  const auto text = kite::answer_json(answer) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return answer ? 0 : 1;
}
