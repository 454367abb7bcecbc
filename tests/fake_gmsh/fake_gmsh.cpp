// Recording fake of gmsh's C interface; see fake_gmsh.h.
#include "fake_gmsh.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

extern "C" {
#include <gmshc.h>
}

namespace fake_gmsh {
namespace {

// Everything the fake replays or records, kept in one object so that reset() can clear it in one
// step. Scripted answers are keyed by (function name, nth), where nth counts that name's calls
// from 1. The scripting functions below store their key as seen[name] + nth. So an nth of 1 names
// the next call, whatever has already run. For example, after two gmshModelOccCut calls,
// fail("gmshModelOccCut", 5, 1) stores key (name, 3), and record() finds it when the third call
// raises seen to 3.
struct script {
  // Read through operator[], which creates a zero count for a name never called. That is how the
  // relative keys of the scripting functions start at 0.
  std::map<std::string, int> seen;                                   // calls so far per name
  std::map<std::pair<std::string, int>, int> statuses;               // (name, nth) -> status
  std::map<std::pair<std::string, int>, std::vector<int>> lists;     // (name, nth) -> out list
  std::map<std::pair<std::string, int>, int> tags;                   // (name, nth) -> tag
  std::map<std::pair<std::string, int>, std::vector<std::vector<int>>> maps;  // (name, nth) -> map
  std::vector<std::string> log;
  // Addresses of the list arguments passed in, in call order, so a test can check which arrays
  // reached gmsh and not only their contents.
  std::vector<const int*> pointers;
  // Shared by every add function whose call has no scripted tag, so unscripted tags count up 1, 2,
  // 3 across boxes, cylinders, points and so on alike.
  int next_tag = 1;
  std::map<int, std::vector<int>> entities;                          // dim -> tags
  std::map<int, std::vector<triangle>> meshes;                       // surface -> triangles
  std::map<std::pair<int, int>, occ_entity> occ;                     // (dim, tag) -> what queries report
  std::map<int, std::vector<quadrangle>> quadrangles;                // surface -> quadrangles
  std::map<int, std::vector<int>> types;                             // surface -> element types
  std::map<int, std::vector<int>> boundaries;                        // volume -> surfaces
  // gmshOptionGetNumber reads this map through operator[], so a name never set reads as 0 and is
  // then stored.
  std::map<std::string, double> options{{"Mesh.ScalingFactor", 1}};
  // The key is the absolute index of the gmshLoggerGetLastError call from which the text applies.
  // A later key overrides an earlier one from its own index on.
  std::map<int, std::string> last_errors;                            // from the nth call on
};

// A function-local static, built on first use and shared by every call in the process. reset()
// assigns a fresh script over it.
script& state()
{
  static script s;
  return s;
}

// %.17g prints enough digits to read the same double back, so log entries tell apart values that
// differ only in the last bit; 0.1 is written 0.10000000000000001.
std::string number(double v)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A list of ints that is not a handle: its pointer is not recorded.
std::string ints(const int* items, size_t n)
{
  // Writes "[1,2], 2" for two items and "[], 0" for none. With n at 0 the pointer is never read.
  std::string s = "[";
  for(size_t i = 0; i < n; ++i) {
    if(i) s += ",";
    s += std::to_string(items[i]);
  }
  return s + "], " + std::to_string(n);
}

// The pointer is recorded even when n is 0, so an empty list still leaves one entry in pointers.
std::string list(const int* items, size_t n)
{
  state().pointers.push_back(items);
  return ints(items, n);
}

// Doubles given as a list, as list() writes ints.
std::string number_list(const double* items, size_t n)
{
  // Same format as ints(), with each value written by number().
  std::string s = "[";
  for(size_t i = 0; i < n; ++i) s += (i ? "," : "") + number(items[i]);
  return s + "], " + std::to_string(n);
}

// A null pointer is logged as a bare null, while the text "null" would be logged in quotes, so the
// two differ in the log.
std::string quoted(const char* s)
{
  return s ? "\"" + std::string(s) + "\"" : "null";
}

// Logs the call and sets its status; returns the call's index for its name.
int record(const std::string& name, const std::string& args, int* ierr)
{
  // The pre-increment makes the first call of a name its call 1, matching the keys the scripting
  // functions store. The status is the scripted one for this call, or 0 when none was scripted.
  script& s = state();
  const int nth = ++s.seen[name];
  s.log.push_back(name + "(" + args + ")");
  auto failure = s.statuses.find({name, nth});
  *ierr = failure == s.statuses.end() ? 0 : failure->second;
  return nth;
}

// Returned lists are handed to the code under test, which frees them. Empty lists therefore still
// get a one-int block.
int* malloced(const std::vector<int>& items)
{
  // gmsh mallocs also an empty list.
  int* p = static_cast<int*>(std::malloc(sizeof(int) * (items.empty() ? 1 : items.size())));
  if(!items.empty()) std::memcpy(p, items.data(), sizeof(int) * items.size());
  return p;
}

// An unscripted call answers with an empty list.
std::vector<int> scripted_list(const std::string& name, int nth)
{
  auto found = state().lists.find({name, nth});
  return found == state().lists.end() ? std::vector<int>{} : found->second;
}

// A scripted tag does not use up next_tag. With next_tag at 1, a first box scripted to 10 returns
// 10, and a second, unscripted box returns 1.
int new_tag(const std::string& name, int nth)
{
  auto found = state().tags.find({name, nth});
  if(found != state().tags.end()) return found->second;
  return state().next_tag++;
}

// The count reports the scripted items, not the one-int block allocated for an empty list.
void out_list(const std::string& name, int nth, int** out, size_t* out_n)
{
  const std::vector<int> items = scripted_list(name, nth);
  *out = malloced(items);
  *out_n = items.size();
}

// A boolean operation's outputs: the scripted result pairs, and a map with
// one malloc'ed entry per input pair.
void boolean_out(const std::string& name, int nth, size_t n_inputs, int** out, size_t* out_n,
                 int*** map, size_t** map_n, size_t* map_nn)
{
  // The result pairs come from lists, exactly as for any other list output.
  out_list(name, nth, out, out_n);
  const auto scripted = state().maps.find({name, nth});
  // Without a scripted map, there is one entry per input (dim, tag) pair, counted from the total
  // number of ints. An object {3,1} and a tool {3,2,3,3} give 6 ints, so 3 empty entries.
  const size_t entries = scripted == state().maps.end() ? n_inputs / 2 : scripted->second.size();
  *map = static_cast<int**>(std::malloc(sizeof(int*) * (entries ? entries : 1)));
  *map_n = static_cast<size_t*>(std::malloc(sizeof(size_t) * (entries ? entries : 1)));
  // Each entry is its own malloc'ed block, and both outer arrays get at least one slot, as
  // malloced() does for lists.
  for(size_t i = 0; i < entries; ++i) {
    // Unscripted maps give empty entries. A scripted map supplies both the entry count and the
    // contents.
    const std::vector<int> entry = scripted == state().maps.end() ? std::vector<int>{} : scripted->second[i];
    (*map)[i] = malloced(entry);  // empty entries must be freed too
    (*map_n)[i] = entry.size();
  }
  *map_nn = entries;
}

// Logs object pairs, tool pairs, tag, and the two remove flags, in that order.
std::string boolean_args(int* object, size_t object_n, int* tool, size_t tool_n, int tag,
                         int remove_object, int remove_tool)
{
  // Two statements: list() records the pointers, object first.
  const std::string objects = list(object, object_n);
  // The tool list is recorded after the object list, which the previous statement has already
  // logged.
  return objects + ", " + list(tool, tool_n) + ", " + std::to_string(tag) + ", " +
         std::to_string(remove_object) + ", " + std::to_string(remove_tool);
}

// Lists as gmsh returns them, malloc'ed also when empty.
template<class T>
T* malloced_items(const std::vector<T>& items)
{
  // The same one-slot-when-empty rule as malloced(), for the size_t and double arrays of mesh
  // queries.
  T* p = static_cast<T*>(std::malloc(sizeof(T) * (items.empty() ? 1 : items.size())));
  if(!items.empty()) std::memcpy(p, items.data(), sizeof(T) * items.size());
  return p;
}

// The node at a corner: one per place, numbered from 1 in order of first
// appearance, surface after surface by increasing tag, triangles first.
size_t node_at(const double* xyz)
{
  // Builds the numbering from scratch on each call from every stored surface mesh. emplace leaves
  // an existing key alone, so a corner keeps the number of its first appearance. Corners match
  // only when all three coordinates compare equal. For example, triangles (a,b,c) then (b,c,d)
  // number a, b, c, d as 1, 2, 3, 4.
  std::map<std::array<double, 3>, size_t> nodes;
  auto add = [&](const double* p) { nodes.emplace(std::array<double, 3>{p[0], p[1], p[2]}, nodes.size() + 1); };
  // The union of tags from the triangle and quadrangle maps, ordered by tag, so a surface with
  // only quadrangles is still visited.
  std::map<int, bool> surfaces;
  for(const auto& m : state().meshes) surfaces[m.first] = true;
  for(const auto& m : state().quadrangles) surfaces[m.first] = true;
  for(const auto& [tag, unused] : surfaces) {
    for(const triangle& t : state().meshes[tag])
      for(int c = 0; c < 3; ++c) add(t.data() + 3 * c);
    for(const quadrangle& q : state().quadrangles[tag])
      for(int c = 0; c < 4; ++c) add(q.data() + 3 * c);
  }
  // at() throws std::out_of_range for a point that is no corner of any stored element. Callers
  // pass only corners taken from those elements.
  return nodes.at({xyz[0], xyz[1], xyz[2]});
}

} // namespace

// Replaces the tags for this dimension. Only gmshModelGetEntities reads them;
// gmshModelOccGetEntities answers from scripted lists.
void entities(int dim, std::vector<int> tags)
{
  state().entities[dim] = std::move(tags);
}

// Also sets the surface's element types: 2 when there are triangles, 3 when there are quadrangles.
// These are the numbers gmshModelMeshGetNodesByElementType tests for. Any types set before with
// element_types() are replaced.
void surface_mesh(int tag, std::vector<triangle> triangles, std::vector<quadrangle> quadrangles)
{
  std::vector<int> types;
  if(!triangles.empty()) types.push_back(2);
  if(!quadrangles.empty()) types.push_back(3);
  // Set before the moves below, which leave the argument vectors in an unspecified state.
  state().types[tag] = types;
  state().meshes[tag] = std::move(triangles);
  state().quadrangles[tag] = std::move(quadrangles);
}

// Overrides the types that surface_mesh() derived, for tests that report types without matching
// elements.
void element_types(int tag, std::vector<int> types)
{
  state().types[tag] = std::move(types);
}

// The surfaces that gmshModelGetBoundary reports for this volume when no list is scripted for that
// call.
void volume_boundary(int volume, std::vector<int> surfaces)
{
  state().boundaries[volume] = std::move(surfaces);
}

void option(const std::string& name, double value)
{
  state().options[name] = value;
}

// What the mass, bounding-box and center-of-mass queries report for this (dim, tag).
void describe(int dim, int tag, occ_entity entity)
{
  state().occ[{dim, tag}] = entity;
}

// An entity never described reads as a value-initialized occ_entity.
occ_entity described(int dim, int tag)
{
  const auto found = state().occ.find({dim, tag});
  return found == state().occ.end() ? occ_entity{} : found->second;
}

// Relative to the gmshLoggerGetLastError calls so far. After one call, last_error("x", 1) applies
// from call 2 onwards until a later entry takes over.
void last_error(const std::string& text, int nth)
{
  state().last_errors[state().seen["gmshLoggerGetLastError"] + nth] = text;
}

void reset()
{
  // Clears calls, scripts and descriptions alike, including next_tag and the options map with its
  // default.
  state() = script{};
}

const std::vector<std::string>& calls()
{
  return state().log;
}

const std::vector<const int*>& list_pointers()
{
  return state().pointers;
}

// Makes that call of name report status in ierr; nth counts from the calls already made, as
// described for script.
void fail(const std::string& name, int status, int nth)
{
  state().statuses[{name, state().seen[name] + nth}] = status;
}

// Scripts the out list of a later call of name; an unscripted call returns an empty list.
void returns(const std::string& name, std::vector<int> items, int nth)
{
  state().lists[{name, state().seen[name] + nth}] = std::move(items);
}

// Scripts the map of a later boolean call; this also sets its entry count.
void returns_map(const std::string& name, std::vector<std::vector<int>> map, int nth)
{
  state().maps[{name, state().seen[name] + nth}] = std::move(map);
}

// Scripts the tag a later add call returns in place of next_tag.
void returns_tag(const std::string& name, int tag, int nth)
{
  state().tags[{name, state().seen[name] + nth}] = tag;
}

} // namespace fake_gmsh

using namespace fake_gmsh;
using std::to_string;

extern "C" {

#if GMSH_API_VERSION_MAJOR > 4 || (GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR >= 9)
// Two signatures, chosen by the gmsh API version in gmshc.h. The run flag is logged only in the
// newer one, and argv is logged only as present or null.
void gmshInitialize(int argc, char** argv, const int readConfigFiles, const int run, int* ierr)
{
  record(__func__,
         to_string(argc) + ", " + (argv ? "argv" : "null") + ", " + to_string(readConfigFiles) + ", " + to_string(run),
         ierr);
}
#else
void gmshInitialize(int argc, char** argv, const int readConfigFiles, int* ierr)
{
  record(__func__, to_string(argc) + ", " + (argv ? "argv" : "null") + ", " + to_string(readConfigFiles), ierr);
}
#endif

// Only logs the call and sets its status.
void gmshFinalize(int* ierr)
{
  record(__func__, "", ierr);
}

// The model name is logged quoted, or as null when the pointer is null.
void gmshModelAdd(const char* name, int* ierr)
{
  record(__func__, quoted(name), ierr);
}

// The option changes only when the call succeeds, so a scripted failure leaves what
// gmshOptionGetNumber returns unchanged.
void gmshOptionSetNumber(const char* name, const double value, int* ierr)
{
  record(__func__, quoted(name) + ", " + number(value), ierr);
  if(*ierr == 0) state().options[name] = value;
}

// Only logs the call and sets its status.
void gmshFltkRun(int* ierr)
{
  record(__func__, "", ierr);
}

// The tag returned comes from new_tag(), whatever the tag argument and even when a failure was
// scripted.
int gmshModelOccAddBox(const double x, const double y, const double z, const double dx,
                       const double dy, const double dz, const int tag, int* ierr)
{
  const int nth = record(__func__,
                         number(x) + ", " + number(y) + ", " + number(z) + ", " + number(dx) + ", " +
                           number(dy) + ", " + number(dz) + ", " + to_string(tag),
                         ierr);
  return new_tag(__func__, nth);
}

// Logged as the box is: every argument in order, then a tag from new_tag().
int gmshModelOccAddCylinder(const double x, const double y, const double z, const double dx,
                            const double dy, const double dz, const double r, const int tag,
                            const double angle, int* ierr)
{
  const int nth = record(__func__,
                         number(x) + ", " + number(y) + ", " + number(z) + ", " + number(dx) + ", " +
                           number(dy) + ", " + number(dz) + ", " + number(r) + ", " + to_string(tag) +
                           ", " + number(angle),
                         ierr);
  return new_tag(__func__, nth);
}

// The three angles follow the tag in the log, in argument order.
int gmshModelOccAddSphere(const double xc, const double yc, const double zc, const double radius,
                          const int tag, const double angle1, const double angle2,
                          const double angle3, int* ierr)
{
  // Logs the sphere's centre, radius, tag and angles; the tag returned ignores the tag argument.
  const int nth = record(__func__,
                         number(xc) + ", " + number(yc) + ", " + number(zc) + ", " + number(radius) +
                           ", " + to_string(tag) + ", " + number(angle1) + ", " + number(angle2) +
                           ", " + number(angle3),
                         ierr);
  return new_tag(__func__, nth);
}

// #Name turns the function name into the string that record() and boolean_out() key by, so each of
// the four booleans is scripted and counted under its own name.
#define FAKE_BOOLEAN(Name)                                                                        \
  void Name(int* objectDimTags, size_t objectDimTags_n, int* toolDimTags, size_t toolDimTags_n,  \
            int** outDimTags, size_t* outDimTags_n, int*** outDimTagsMap,                        \
            size_t** outDimTagsMap_n, size_t* outDimTagsMap_nn, const int tag,                   \
            const int removeObject, const int removeTool, int* ierr)                             \
  {                                                                                               \
    const int nth = record(#Name,                                                                 \
                           boolean_args(objectDimTags, objectDimTags_n, toolDimTags,              \
                                        toolDimTags_n, tag, removeObject, removeTool),            \
                           ierr);                                                                 \
    boolean_out(#Name, nth, objectDimTags_n + toolDimTags_n, outDimTags, outDimTags_n,           \
                outDimTagsMap, outDimTagsMap_n, outDimTagsMap_nn);                                \
  }

// Fuse, cut, intersect and fragment share one body, differing only in the name they log and are
// scripted under.
FAKE_BOOLEAN(gmshModelOccFuse)
FAKE_BOOLEAN(gmshModelOccCut)
FAKE_BOOLEAN(gmshModelOccIntersect)
FAKE_BOOLEAN(gmshModelOccFragment)

int gmshModelOccAddCone(const double x, const double y, const double z, const double dx, const double dy,
                        const double dz, const double r1, const double r2, const int tag, const double angle,
                        int* ierr)
{
  // Logged and tagged as the other add functions are.
  const int nth = record(__func__,
                         number(x) + ", " + number(y) + ", " + number(z) + ", " + number(dx) + ", " + number(dy) +
                           ", " + number(dz) + ", " + number(r1) + ", " + number(r2) + ", " + to_string(tag) + ", " +
                           number(angle),
                         ierr);
  return new_tag(__func__, nth);
}

int gmshModelOccAddTorus(const double x, const double y, const double z, const double r1, const double r2,
                         const int tag, const double angle, int* ierr)
{
  // Logs centre, both radii, tag and angle, then returns a tag from new_tag().
  const int nth = record(__func__,
                         number(x) + ", " + number(y) + ", " + number(z) + ", " + number(r1) + ", " + number(r2) +
                           ", " + to_string(tag) + ", " + number(angle),
                         ierr);
  return new_tag(__func__, nth);
}

int gmshModelOccAddWedge(const double x, const double y, const double z, const double dx, const double dy,
                         const double dz, const int tag, const double ltx, int* ierr)
{
  // ltx follows the tag in the log, matching the argument order.
  const int nth = record(__func__,
                         number(x) + ", " + number(y) + ", " + number(z) + ", " + number(dx) + ", " + number(dy) +
                           ", " + number(dz) + ", " + to_string(tag) + ", " + number(ltx),
                         ierr);
  return new_tag(__func__, nth);
}

int gmshModelOccAddPoint(const double x, const double y, const double z, const double meshSize, const int tag,
                         int* ierr)
{
  // Logs coordinates, mesh size and tag, then returns a tag from new_tag().
  const int nth = record(__func__,
                         number(x) + ", " + number(y) + ", " + number(z) + ", " + number(meshSize) + ", " +
                           to_string(tag),
                         ierr);
  return new_tag(__func__, nth);
}

int gmshModelOccAddLine(const int startTag, const int endTag, const int tag, int* ierr)
{
  // The end point tags are plain ints, so nothing goes into pointers.
  const int nth = record(__func__, to_string(startTag) + ", " + to_string(endTag) + ", " + to_string(tag), ierr);
  return new_tag(__func__, nth);
}

int gmshModelOccAddCurveLoop(int* curveTags, size_t curveTags_n, const int tag, int* ierr)
{
  // The curve tags go through list(), so their array address is recorded.
  const int nth = record(__func__, list(curveTags, curveTags_n) + ", " + to_string(tag), ierr);
  return new_tag(__func__, nth);
}

int gmshModelOccAddPlaneSurface(int* wireTags, size_t wireTags_n, const int tag, int* ierr)
{
  // The wire tags are recorded through list() too; the returned tag comes from new_tag().
  const int nth = record(__func__, list(wireTags, wireTags_n) + ", " + to_string(tag), ierr);
  return new_tag(__func__, nth);
}

void gmshModelOccExtrude(int* dimTags, size_t dimTags_n, const double dx, const double dy, const double dz,
                         int** outDimTags, size_t* outDimTags_n, int* numElements, size_t numElements_n,
                         double* heights, size_t heights_n, const int recombine, int* ierr)
{
  // Only dimTags is recorded as a handle. numElements is logged through ints() and heights through
  // number_list(), so neither address enters pointers.
  const int nth = record(__func__,
                         list(dimTags, dimTags_n) + ", " + number(dx) + ", " + number(dy) + ", " + number(dz) + ", " +
                           ints(numElements, numElements_n) + ", " + number_list(heights, heights_n) + ", " +
                           to_string(recombine),
                         ierr);
  // The extruded entities come from the list scripted for this call.
  out_list(__func__, nth, outDimTags, outDimTags_n);
}

void gmshModelOccRevolve(int* dimTags, size_t dimTags_n, const double x, const double y, const double z,
                         const double ax, const double ay, const double az, const double angle, int** outDimTags,
                         size_t* outDimTags_n, int* numElements, size_t numElements_n, double* heights,
                         size_t heights_n, const int recombine, int* ierr)
{
  // Same logging as extrude, with the axis point, direction and angle in place of the offset.
  const int nth = record(__func__,
                         list(dimTags, dimTags_n) + ", " + number(x) + ", " + number(y) + ", " + number(z) + ", " +
                           number(ax) + ", " + number(ay) + ", " + number(az) + ", " + number(angle) + ", " +
                           ints(numElements, numElements_n) + ", " + number_list(heights, heights_n) + ", " +
                           to_string(recombine),
                         ierr);
  // The revolved entities come from the list scripted for this call.
  out_list(__func__, nth, outDimTags, outDimTags_n);
}

void gmshModelOccCopy(int* dimTags, size_t dimTags_n, int** outDimTags, size_t* outDimTags_n, int* ierr)
{
  // The copies come from the list scripted for this call; unscripted copies are empty.
  const int nth = record(__func__, list(dimTags, dimTags_n), ierr);
  out_list(__func__, nth, outDimTags, outDimTags_n);
}

void gmshModelOccMirror(int* dimTags, size_t dimTags_n, const double a, const double b, const double c,
                        const double d, int* ierr)
{
  // The four plane coefficients are logged after the entities, in argument order.
  record(__func__,
         list(dimTags, dimTags_n) + ", " + number(a) + ", " + number(b) + ", " + number(c) + ", " + number(d), ierr);
}

void gmshModelOccDilate(int* dimTags, size_t dimTags_n, const double x, const double y, const double z,
                        const double a, const double b, const double c, int* ierr)
{
  // Logs entities, centre and the three scale factors; nothing is returned.
  record(__func__,
         list(dimTags, dimTags_n) + ", " + number(x) + ", " + number(y) + ", " + number(z) + ", " + number(a) + ", " +
           number(b) + ", " + number(c),
         ierr);
}

void gmshModelOccGetMass(const int dim, const int tag, double* mass, int* ierr)
{
  // The mass is written even when a failure is scripted.
  record(__func__, to_string(dim) + ", " + to_string(tag), ierr);
  *mass = described(dim, tag).mass;
}

void gmshModelOccGetBoundingBox(const int dim, const int tag, double* xmin, double* ymin, double* zmin, double* xmax,
                                double* ymax, double* zmax, int* ierr)
{
  // Corners are written in the order minima x, y, z, then maxima x, y, z: box[0] to box[5].
  record(__func__, to_string(dim) + ", " + to_string(tag), ierr);
  const std::array<double, 6> b = described(dim, tag).box;
  *xmin = b[0], *ymin = b[1], *zmin = b[2], *xmax = b[3], *ymax = b[4], *zmax = b[5];
}

void gmshModelOccGetCenterOfMass(const int dim, const int tag, double* x, double* y, double* z, int* ierr)
{
  // The centre is written from the entity's description even when a failure is scripted.
  record(__func__, to_string(dim) + ", " + to_string(tag), ierr);
  const std::array<double, 3> c = described(dim, tag).center;
  *x = c[0], *y = c[1], *z = c[2];
}

void gmshModelOccImportShapes(const char* fileName, int** outDimTags, size_t* outDimTags_n, const int highestDimOnly,
                              const char* format, int* ierr)
{
  // The imported entities come from the list scripted for this call.
  const int nth = record(__func__, quoted(fileName) + ", " + to_string(highestDimOnly) + ", " + quoted(format), ierr);
  out_list(__func__, nth, outDimTags, outDimTags_n);
}

void gmshModelOccRemove(int* dimTags, size_t dimTags_n, const int recursive, int* ierr)
{
  // Only logs; the remove changes no stored entities or meshes.
  record(__func__, list(dimTags, dimTags_n) + ", " + to_string(recursive), ierr);
}

void gmshModelOccTranslate(int* dimTags, size_t dimTags_n, const double dx, const double dy,
                           const double dz, int* ierr)
{
  // Only logs; no stored description or mesh moves.
  record(__func__, list(dimTags, dimTags_n) + ", " + number(dx) + ", " + number(dy) + ", " + number(dz),
         ierr);
}

void gmshModelOccRotate(int* dimTags, size_t dimTags_n, const double x, const double y,
                        const double z, const double ax, const double ay, const double az,
                        const double angle, int* ierr)
{
  // Only logs the rotation; nothing stored is rotated.
  record(__func__,
         list(dimTags, dimTags_n) + ", " + number(x) + ", " + number(y) + ", " + number(z) + ", " +
           number(ax) + ", " + number(ay) + ", " + number(az) + ", " + number(angle),
         ierr);
}

// Only logs the call and sets its status.
void gmshModelOccSynchronize(int* ierr)
{
  record(__func__, "", ierr);
}

void gmshModelOccGetEntities(int** dimTags, size_t* dimTags_n, const int dim, int* ierr)
{
  // Answers from scripted lists, unlike gmshModelGetEntities, which uses entities().
  const int nth = record(__func__, to_string(dim), ierr);
  out_list(__func__, nth, dimTags, dimTags_n);
}

void gmshModelOccRemoveAllDuplicates(int* ierr)
{
  // Only logs the call and sets its status.
  record(__func__, "", ierr);
}

void gmshModelGetBoundary(int* dimTags, size_t dimTags_n, int** outDimTags, size_t* outDimTags_n,
                          const int combined, const int oriented, const int recursive, int* ierr)
{
  // Logs the entity list and the three flags, then answers from a scripted list or from
  // volume_boundary() data.
  const int nth = record(__func__,
                         list(dimTags, dimTags_n) + ", " + to_string(combined) + ", " +
                           to_string(oriented) + ", " + to_string(recursive),
                         ierr);
  // A scripted list wins. Without one, and with no boundaries described at all, the answer is an
  // empty list.
  if(state().lists.count({__func__, nth}) || state().boundaries.empty()) {
    out_list(__func__, nth, outDimTags, outDimTags_n);
    return;
  }
  // Reads each pair's tag at the odd index and joins the described surfaces, so volumes 1:{1,2,3}
  // and 2:{3,4} give 1,2,3,3,4. operator[] adds an empty entry for a volume never described.
  std::vector<int> surfaces;
  for(size_t i = 1; i < dimTags_n; i += 2)
    for(int s : state().boundaries[dimTags[i]]) surfaces.push_back(s);
  // With combined set, a surface listed twice, such as the shared face 3, is dropped, leaving
  // pairs 2,1, 2,2, 2,4. Every output pair has dimension 2.
  std::vector<int> pairs;
  for(int s : surfaces)
    if(!combined || std::count(surfaces.begin(), surfaces.end(), s) == 1) pairs.insert(pairs.end(), {2, s});
  *outDimTags = malloced(pairs);
  *outDimTags_n = pairs.size();
}

void gmshModelMeshGenerate(const int dim, int* ierr)
{
  // Only logs the call and sets its status; meshes come from surface_mesh().
  record(__func__, to_string(dim), ierr);
}

void gmshModelGetEntities(int** dimTags, size_t* dimTags_n, const int dim, int* ierr)
{
  // Answers from entities() for this dimension; a dimension never set gives an empty list.
  record(__func__, to_string(dim), ierr);
  std::vector<int> pairs;
  for(int tag : state().entities[dim]) pairs.insert(pairs.end(), {dim, tag});
  *dimTags = malloced(pairs);
  *dimTags_n = pairs.size();
}

void gmshModelMeshGetNodesByElementType(const int elementType, size_t** nodeTags, size_t* nodeTags_n, double** coord,
                                        size_t* coord_n, double** parametricCoord, size_t* parametricCoord_n,
                                        const int tag, const int returnParametricCoord, int* ierr)
{
  // Logs the arguments; the nodes come from the stored elements of this surface.
  record(__func__, to_string(elementType) + ", " + to_string(tag) + ", " + to_string(returnParametricCoord), ierr);
  std::vector<size_t> tags;
  std::vector<double> coords;
  // Each corner adds one node tag and three coordinates, so coords is three times as long as tags.
  auto add = [&](const double* corners, int n) {
    for(int c = 0; c < n; ++c) tags.push_back(node_at(corners + 3 * c));
    coords.insert(coords.end(), corners, corners + 3 * n);
  };
  // Only types 2 and 3 give nodes; any other type gives empty arrays.
  if(elementType == 2)
    for(const triangle& t : state().meshes[tag]) add(t.data(), 3);
  if(elementType == 3)
    for(const quadrangle& q : state().quadrangles[tag]) add(q.data(), 4);
  *nodeTags = malloced_items(tags);
  *nodeTags_n = tags.size();
  *coord = malloced_items(coords);
  *coord_n = coords.size();
  *parametricCoord = malloced_items(std::vector<double>{});
  *parametricCoord_n = 0;
}

void gmshModelMeshGetElementTypes(int** elementTypes, size_t* elementTypes_n, const int dim, const int tag, int* ierr)
{
  // Only dimension 2 has types; any other dimension gives an empty list.
  record(__func__, to_string(dim) + ", " + to_string(tag), ierr);
  const std::vector<int> types = dim == 2 ? state().types[tag] : std::vector<int>{};
  *elementTypes = malloced(types);
  *elementTypes_n = types.size();
}

void gmshOptionGetNumber(const char* name, double* value, int* ierr)
{
  // The value is written even when a failure is scripted.
  record(__func__, quoted(name), ierr);
  *value = state().options[name];
}

void gmshModelMeshClear(int* dimTags, size_t dimTags_n, int* ierr)
{
  // Only logs; stored meshes stay.
  record(__func__, list(dimTags, dimTags_n), ierr);
}

void gmshLoggerGetLastError(char** error, int* ierr)
{
  // The map iterates by increasing start index, so the last entry with start <= nth wins. Before
  // any entry applies, the text is empty.
  const int nth = record(__func__, "", ierr);
  std::string text;
  for(const auto& [from, scripted] : state().last_errors)
    if(from <= nth) text = scripted;
  *error = static_cast<char*>(std::malloc(text.size() + 1));
  // Copies the terminator too, so empty text still yields a one-byte "" string for the caller to
  // free.
  std::memcpy(*error, text.c_str(), text.size() + 1);
}

} // extern "C"
