// Placeholder until the installation mode lands.
#include "quarvel/install/install.h"
namespace quarvel { void RunInstallation(RunState&) {} void RunOptionO(RunState&) {} }
