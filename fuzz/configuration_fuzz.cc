// The configuration file: any bytes load or are refused with a message naming the file;
// a record that loaded is saved and loads again to the same record.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/state/configuration.h"

QUARVEL_FUZZ_TARGET(configuration) {
  const std::string root = fuzz::FreshScratchDirectory();
  const std::string path = root + "/quarvel.CFG";
  fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

  quarvel::Configuration config;
  quarvel::ConfigurationLoad load = quarvel::LoadConfiguration(path, config);
  FUZZ_CHECK(load.status != quarvel::ConfigurationLoad::Status::Missing);
  if (load.status == quarvel::ConfigurationLoad::Status::Invalid) {
    FUZZ_CHECK(load.message.rfind(path, 0) == 0);
    return 0;
  }

  std::string message;
  const std::string saved = root + "/saved.CFG";
  FUZZ_CHECK(quarvel::SaveConfiguration(saved, config, message));
  quarvel::Configuration again;
  quarvel::ConfigurationLoad reload = quarvel::LoadConfiguration(saved, again);
  FUZZ_CHECK(reload.status == quarvel::ConfigurationLoad::Status::Loaded);
  const std::string savedOnce = fuzz::ReadFile(saved);
  FUZZ_CHECK(quarvel::SaveConfiguration(saved, again, message));
  FUZZ_CHECK(fuzz::ReadFile(saved) == savedOnce);
  return 0;
}
