// Stand-in for the geometry records until geometry preparation lands.
#pragma once

#include <cstdint>

namespace mavok {

struct ElementBox {
    std::uint64_t element = 0;
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

}  // namespace mavok
