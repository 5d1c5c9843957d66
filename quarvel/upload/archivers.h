// The Linux archiver presets (kLinuxArchivers, kLinuxRepackType, kLinuxRepackTemplate and
// the lists they are made from) live with the configuration record, in
// quarvel/state/archiver_presets.h, where the installation mode and quarvel-setup use the same
// table. This header only brings them in for code that still names it.
#pragma once

#include "quarvel/state/archiver_presets.h"
