// A recording fake of the gmsh C functions that brix calls.
//
// Each call is logged as one line of text holding every argument that brix
// chooses: numbers as gmsh receives them (doubles with 17 significant
// digits), strings quoted, input lists as their ints in brackets followed by
// their count, out-parameters left out. Tests compare these lines exactly.
//
// Every call sets its status to 0 or to a scripted failure. Creation calls
// return tags 1, 2, 3, ... in call order. Lists are returned from malloc as
// gmsh does, also when empty, and also on a failing call (so that a caller
// that forgets to free them on a failure path leaks under LeakSanitizer).
#ifndef FAKE_GMSH_H
#define FAKE_GMSH_H

#include <array>
#include <string>
#include <vector>

namespace fake_gmsh {

// Forgets the log and the script.
void reset();

// The calls made since the last reset, in order.
const std::vector<std::string>& calls();

// The list pointers received by the calls, in order (to check that handles
// reach gmsh without a copy).
const std::vector<const int*>& list_pointers();

// The nth call (from 1) of function `name` after this point sets its status to `status`.
void fail(const std::string& name, int status, int nth = 1);

// The nth call (from 1) of function `name` returns `list` as its out list
// (booleans: the result pairs; boundary and entity queries: the pairs).
void returns(const std::string& name, std::vector<int> list, int nth = 1);

// The nth call of a creation function returns `tag` instead of the next tag.
void returns_tag(const std::string& name, int tag, int nth = 1);

// ---- The model that the query functions describe ----

// gmshModelGetEntities(dim) lists these tags as (dim, tag) pairs.
void entities(int dim, std::vector<int> tags);

// One triangle: its three corners' x, y, z, in node order.
using triangle = std::array<double, 9>;

// The mesh of a surface: gmshModelMeshGetNodesByElementType(2, tag, ...)
// lists the corners of its triangles in turn, each a node of its own
// (numbered from 1, surface after surface by increasing tag).
void surface_mesh(int tag, std::vector<triangle> triangles);

// ---- What the OCC queries report ----

// gmshModelOccGetMass, GetBoundingBox and GetCenterOfMass of (dim, tag)
// report these; an entity never described reports mass 0, an empty box at
// the origin and the origin.
struct occ_entity {
  double mass = 0;
  std::array<double, 6> box = {};  // xmin ymin zmin xmax ymax zmax
  std::array<double, 3> center = {};
};
void describe(int dim, int tag, occ_entity entity);

} // namespace fake_gmsh

#endif
