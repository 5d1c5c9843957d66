// gtusernum: run by the BBS's batch file after a call, before quarvel.
#include "common/platform/console.h"
#include "common/platform/system_info.h"
#include "gtusernum/lookup.h"

int main() {
  std::unique_ptr<common::Console> console = common::MakeProcessConsole();
  return gtusernum::RunLookup(common::GetEnvironment("GTPATH"), *console, common::Delay);
}
