// A coherent fabric's shape, told apart from other shapes whatever the
// numbering of its nodes. Matching fits a graph to a discovered fabric when
// some mapping of the nodes makes their adjacency equal, so two fabrics of
// the same shape are served by one graph and fabrics of different shapes
// never by the same one.
//
// The key is nauty's canonical labelling: the adjacency renumbered so that
// every numbering of one shape gives the same matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "topology/topology_generator.h"

namespace topology {

struct ShapeKey {
  int nodes = 0;
  uint64_t adjacency = 0;  // bit 8 x a + b: canonical nodes a and b linked
};

bool operator==(const ShapeKey& x, const ShapeKey& y);
bool operator!=(const ShapeKey& x, const ShapeKey& y);
bool operator<(const ShapeKey& x, const ShapeKey& y);

// False in a build without nauty (an i386 build where only the build
// machine's own nauty is installed): shape_key then throws.
bool can_tell_shapes_apart();

// The shape of `nodes` processors (1 to 8) joined by `links`; several links
// between one pair are one adjacency. Throws std::invalid_argument for a node
// count outside 1 to 8, a link naming a processor outside 0 to nodes - 1 or a
// processor linked to itself, and std::runtime_error in a build without nauty.
// The fabric need not be connected.
ShapeKey shape_key(int nodes, const std::vector<Link>& links);

}  // namespace topology
