// The geometry part of a caller's mesh record, the rest zero and the bit
// depth unset: the starting point of every test scene.
#pragma once

#include <cstdint>
#include <cstring>

#include "mavok.h"

namespace mavok::test {

inline MeshInput meshGeometry(int element_type, const double* coords, std::uint64_t nodes,
                              const std::uint64_t* connectivity, std::uint64_t elements,
                              std::uint64_t nodes_per_element) {
    MeshInput m;
    std::memset(&m, 0, sizeof m);
    m.element_type = element_type;
    m.coords = coords;
    m.node_count = nodes;
    m.coord_cols = 3;
    m.connectivity = connectivity;
    m.element_count = elements;
    m.nodes_per_element = nodes_per_element;
    m.bit_depth = -1;
    return m;
}

}  // namespace mavok::test
