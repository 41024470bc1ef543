#pragma once

// The negative detection engine, included beside Qt: the engine names a field `signals`, which
// Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include "EditingCore/NegativeDetection/NegativeDetector.h"
#pragma pop_macro("signals")
