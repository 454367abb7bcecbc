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

// The nth call of boolean `name` returns `map` as its map (one list of
// pairs per input pair) instead of empty entries.
void returns_map(const std::string& name, std::vector<std::vector<int>> map, int nth = 1);

// The nth call of a creation function returns `tag` instead of the next tag.
void returns_tag(const std::string& name, int tag, int nth = 1);

// ---- The model that the query functions describe ----

// gmshModelGetEntities(dim) lists these tags as (dim, tag) pairs.
void entities(int dim, std::vector<int> tags);

// One triangle: its three corners' x, y, z, in node order.
using triangle = std::array<double, 9>;
// One quadrangle: its four corners' x, y, z, in node order.
using quadrangle = std::array<double, 12>;

// The mesh of a surface: gmshModelMeshGetNodesByElementType(2 or 3, tag, ...)
// lists the corners of its triangles or quadrangles in turn. Corners at the
// same place are one node, numbered from 1 in order of first appearance,
// surface after surface by increasing tag, triangles before quadrangles.
// gmshModelMeshGetElementTypes(2, tag) lists type 2 when it has triangles,
// then 3 when it has quadrangles, unless element_types() says otherwise.
void surface_mesh(int tag, std::vector<triangle> triangles, std::vector<quadrangle> quadrangles = {});

// gmshModelMeshGetElementTypes(2, tag) lists these types.
void element_types(int tag, std::vector<int> types);

// The surfaces bounding a volume: gmshModelGetBoundary on volumes lists them,
// each volume's in turn; combined, a surface bounding two of them drops out.
// returns() takes precedence.
void volume_boundary(int volume, std::vector<int> surfaces);

// gmshOptionGetNumber(name) gives value, or the value last set through
// gmshOptionSetNumber (unset options give 0, and "Mesh.ScalingFactor" 1 as
// in gmsh).
void option(const std::string& name, double value);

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

// ---- The logger ----

// gmshLoggerGetLastError gives this text (gmsh's last error) from the nth
// call on; "" before any is scripted.
void last_error(const std::string& text, int nth = 1);

} // namespace fake_gmsh

#endif
