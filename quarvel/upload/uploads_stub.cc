// Placeholder until the upload walk lands.
#include "quarvel/upload/uploads.h"
namespace quarvel { void CheckUploads(RunState&) {} }
