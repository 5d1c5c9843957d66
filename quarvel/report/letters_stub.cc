// Placeholder until the letters land.
#include "quarvel/report/letters.h"
namespace quarvel { void WriteLetters(RunState&) {} }
