#include "quarvel/report/upload_stats.h"

namespace quarvel {

// The figures are corrected once the shared host user-file code is in the tree.
void UpdateUploadStats(RunState&) {}

}  // namespace quarvel
