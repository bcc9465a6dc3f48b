// A source tree for the include layers check: one include that goes down,
// one that climbs.
#pragma once

#include "core/types.h"
#include "run/tiling.h"
