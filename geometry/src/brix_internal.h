// What brix's source files share, never installed: the model's state, the
// one way to call gmsh and collect its status, gmsh's lists, the argument
// checks with the numeric bounds gmsh can mesh, and the messages' plumbing.
//
// Every gmsh call reports through a status variable that gmsh resets to 0 on
// entry, so a sequence of calls keeps its first failure in gmsh_status; the
// lists gmsh returns are owned by RAII holders and freed on every path.
#ifndef BRIX_INTERNAL_H
#define BRIX_INTERNAL_H

#include "brix.h"

#include "gmsh_compat.h"

#include <vesk/mem_allocator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace brix_internal {

// Before the first gmshInitialize of a process gmsh ignores every call and
// reports success, so brix refuses to call it unless its model is open.
enum class model_state {
  closed,      // never opened, or released
  incomplete,  // gmsh initialised, but brix_init failed: only brix_release may run
  open,
};
inline model_state g_model = model_state::closed;

inline bool model_open() noexcept
{
  return g_model == model_state::open;
}

inline void report(const char* message) noexcept
{
  std::fputs(message, stderr);
}

// The status of a sequence of gmsh calls. next() hands each call a fresh
// status variable; the first failure is kept, so a later success cannot hide it.
class gmsh_status {
public:
  int* next() noexcept
  {
    keep_failure();
    ierr_ = 0;
    return &ierr_;
  }
  // Status of the latest call.
  int last() const noexcept { return ierr_; }
  // First nonzero status of the sequence, or 0.
  int first_failure() noexcept
  {
    keep_failure();
    return first_;
  }
  // Records a failure of brix's own within the sequence (a file name that
  // cannot be built), kept like gmsh's.
  void fail(const int res) noexcept
  {
    keep_failure();
    ierr_ = res;
    keep_failure();
  }

private:
  void keep_failure() noexcept
  {
    if(!first_) first_ = ierr_;
  }
  int ierr_ = 0;
  int first_ = 0;
};

// An array returned by gmsh: malloc'ed by gmsh, freed here.
template<class T>
struct gmsh_array {
  T* items = nullptr;
  size_t count = 0;  // items
  gmsh_array() = default;
  gmsh_array(const gmsh_array&) = delete;
  gmsh_array& operator=(const gmsh_array&) = delete;
  ~gmsh_array() { std::free(items); }
};

// A dimension/tag list: count is in ints, two per pair.
using gmsh_list = gmsh_array<int>;

// Appends the ints of list to the handle variable, in order; the handle
// may be created or move. The one way output handles are filled.
inline void append_list(brix_geom_T* handle, const int* list, const size_t ints) noexcept
{
  const int n = static_cast<int>(ints);
  for(int i = 0; i < n; ++i) sa_push(*handle, list[i]);
}

// Appends the pairs of a dimension/tag list to the handle variable, each pair
// once, in the order of its first appearance in the list; what the handle
// held before is left as it was. gmsh 4.8's fuse can list an untouched tool
// twice, and a handle naming a volume twice cancels its faces out of an export.
inline void append_each_pair_once(brix_geom_T* handle, const int* list, const size_t ints) noexcept
{
  const size_t pairs = ints / 2;
  // The pairs' indices ordered by pair, then by index: the first of each
  // run of equal pairs is its first appearance.
  size_t* order = nullptr;        // stretchy array
  unsigned char* repeat = nullptr;  // stretchy array: 1 for a pair seen before
  for(size_t i = 0; i < pairs; ++i) {
    sa_push(order, i);
    sa_push(repeat, static_cast<unsigned char>(0));
  }
  std::sort(order, order + pairs, [list](const size_t a, const size_t b) {
    const int* p = list + 2 * a;
    const int* q = list + 2 * b;
    return p[0] != q[0] ? p[0] < q[0] : p[1] != q[1] ? p[1] < q[1] : a < b;
  });
  for(size_t k = 1; k < pairs; ++k) {
    const int* p = list + 2 * order[k - 1];
    const int* q = list + 2 * order[k];
    if(p[0] == q[0] && p[1] == q[1]) repeat[order[k]] = 1;
  }
  for(size_t i = 0; i < pairs; ++i)
    if(!repeat[i]) {
      sa_push(*handle, list[2 * i]);
      sa_push(*handle, list[2 * i + 1]);
    }
  sa_release(order);
  sa_release(repeat);
}

// What gmsh's boolean operations return: the result pairs, and a map from
// each input pair to the pairs it became, which brix does not read. Every
// array of the map, each entry's included, is malloc'ed by gmsh.
struct gmsh_boolean_result {
  gmsh_list pairs;
  int** map = nullptr;
  size_t* map_n = nullptr;
  size_t map_nn = 0;
  gmsh_boolean_result() = default;
  gmsh_boolean_result(const gmsh_boolean_result&) = delete;
  gmsh_boolean_result& operator=(const gmsh_boolean_result&) = delete;
  ~gmsh_boolean_result()
  {
    if(map)
      for(size_t i = 0; i < map_nn; ++i) std::free(map[i]);
    std::free(map_n);
    std::free(map);
  }
};

// gmshModelOccFuse, Cut, Intersect and Fragment share this signature.
using gmsh_boolean = void (*)(int*, size_t, int*, size_t, int**, size_t*, int***, size_t**, size_t*, int, int,
                              int, int*);

// Runs a boolean operation of object and tool lists (counts in ints); gmsh
// chooses the new tags and removes both inputs or neither.
inline void run_boolean(gmsh_boolean operation, int* object, size_t object_n, int* tool, size_t tool_n,
                 const int remove, gmsh_boolean_result& result, int* ierr) noexcept
{
  operation(object, object_n, tool, tool_n, &result.pairs.items, &result.pairs.count, &result.map,
            &result.map_n, &result.map_nn, -1, remove, remove, ierr);
}

// The entities bounding geom as a whole, unoriented, one dimension down.
inline void boundary_of(const brix_geom_T geom, gmsh_list& boundary, int* ierr) noexcept
{
  gmshModelGetBoundary(geom, sa_size(geom), &boundary.items, &boundary.count, 1, 0, 0, ierr);
}

// Writes message and returns 1: a refused argument or a closed model.
inline res_T refuse(const char* message) noexcept
{
  report(message);
  return 1;
}

constexpr const char* invalid_data = "Invalid data !\n";

// Whether an export's prefix begins a file's name: "" would name "_0.stl" in
// the current folder, and "out/" the hidden "out/.stl".
inline bool names_a_file(const char* prefix) noexcept
{
  return prefix && *prefix && prefix[std::strlen(prefix) - 1] != '/';
}

// The numbers gmsh can mesh in double precision. Measured on gmsh 4.8: NaN
// and infinities abort the process; from a size of 1e6 a sphere's surface
// mesh comes out empty, from 1e9 a cylinder never finishes meshing, from 1e14
// away from the origin a unit box loses its facets; below 1e-6 a sphere
// aborts the meshing and a cylinder never finishes. One decade of margin on
// each side.
constexpr double largest_length = 1e5;  // coordinates, extents, radii, axes, translations
constexpr double smallest_size = 1e-5;  // nonzero extents, radii and heights

// What a solid or a transformation is given, checked before gmsh sees it.
struct numbers {
  std::initializer_list<double> lengths;    // finite, within largest_length
  std::initializer_list<double> sizes = {};  // lengths too; 0 (gmsh decides), or at least smallest_size
  std::initializer_list<double> angles = {};  // finite
  bool valid() const noexcept
  {
    for(const double length : lengths)
      if(!(std::fabs(length) <= largest_length)) return false;  // NaN fails too
    for(const double size : sizes)
      if(!(std::fabs(size) <= largest_length) || (size != 0 && std::fabs(size) < smallest_size)) return false;
    for(const double angle : angles)
      if(!std::isfinite(angle)) return false;
    return true;
  }
};

// The first failure of a sequence of gmsh calls, reported with the
// operation's message, or 0.
inline res_T report_first_failure(gmsh_status& status, const char* failure) noexcept
{
  const res_T res = status.first_failure();
  if(res) report(failure);
  return res;
}

// Ends an operation that fills *out: reports the first failure, or appends
// the result pairs, each once. *out is untouched on failure.
inline res_T hand_back(gmsh_status& status, const gmsh_list& result, brix_geom_T* out, const char* failure) noexcept
{
  const res_T res = report_first_failure(status, failure);
  if(res == 0) append_each_pair_once(out, result.items, result.count);
  return res;
}

// ---- Planar polygons (no gmsh: polygon.cpp) ----

// Whether count corners (x y z each, points[3 * count]) form a closed
// polygon that gmsh can make a face of: coordinates within largest_length,
// edges of at least smallest_size (no repeated corner), an area of at
// least smallest_size squared (collinear corners would sweep a solid of no
// volume), and no edge meeting another but its two neighbours at their
// shared corners (a crossing polygon aborts gmsh's meshing). Whether the
// corners lie in one plane is left to gmsh. On success unit_normal[3]
// receives the polygon's unit normal by the right-hand rule.
bool polygon_face(const double* points, size_t count, double* unit_normal) noexcept;

// Whether such a polygon, of that unit normal, can be revolved by angle
// radians about the axis through xyz[3] along axis[3]: numbers within the
// bounds, 0 < |angle| <= 2 pi, an axis at least smallest_size long lying in
// the polygon's plane, the polygon on one side of it with every corner on
// it or at least smallest_size away, and no edge leaving it other than
// square to it (a cone's apex, which gmsh cannot mesh). Distances within
// 1e-7, OCC's confusion distance, count as 0.
bool revolvable(const double* points, size_t count, const double* unit_normal, const double* xyz,
                const double* axis, double angle) noexcept;

// A working array of the export's own in counted memory. Growth asks
// mem_alloc and reports a refusal as false, so that a lack of memory
// becomes a result instead of a stop of the process.
template<class T>
class buffer {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  buffer() = default;
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  ~buffer() { mem_rm(items_); }

  T* data() const noexcept { return items_; }
  size_t size() const noexcept { return size_; }
  T& operator[](const size_t i) const noexcept { return items_[i]; }

  // Exactly n items, uninitialised, in place of the former ones; false when refused.
  bool allocate(const size_t n) noexcept
  {
    release();
    return reserve(n) && (size_ = n, true);
  }
  bool allocate(const size_t n, const T value) noexcept
  {
    if(!allocate(n)) return false;
    std::fill(items_, items_ + n, value);
    return true;
  }
  void release() noexcept
  {
    mem_rm(items_);
    items_ = nullptr;
    size_ = capacity_ = 0;
  }
  void swap(buffer& other) noexcept
  {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // Room for n items, keeping the first size(); false when refused.
  bool reserve(const size_t n) noexcept
  {
    if(n <= capacity_) return true;
    const size_t capacity = std::max({n, 2 * capacity_, size_t{16}});
    if(capacity > SIZE_MAX / sizeof(T)) return false;
    T* items = static_cast<T*>(mem_alloc(capacity * sizeof(T)));
    if(!items) return false;
    if(size_) std::memcpy(items, items_, size_ * sizeof(T));
    mem_rm(items_);
    items_ = items;
    capacity_ = capacity;
    return true;
  }
  bool push(const T& item) noexcept
  {
    if(!reserve(size_ + 1)) return false;
    items_[size_++] = item;
    return true;
  }
  // n items; those past the former size are value-initialised.
  bool resize(const size_t n) noexcept
  {
    if(!reserve(n)) return false;
    for(size_t i = size_; i < n; ++i) items_[i] = T{};
    size_ = n;
    return true;
  }
  // n items (at most the room reserved), those past the former size as
  // written in place through data().
  void keep(const size_t n) noexcept { size_ = std::min(n, capacity_); }

private:
  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// ---- Orientation by topology (no gmsh: orientation.cpp) ----

// The facets of the surfaces an export reads, surface after surface: each
// facet is three mesh nodes in corner order (its normal by the right-hand
// rule is the side an STL facet faces; a quadrangle arrives as two facets),
// with the coordinates of its three corners.
struct facet_mesh {
  const size_t* nodes = nullptr;   // 3 node tags per facet
  const double* points = nullptr;  // 9 coordinates per facet: x y z of each corner
  const size_t* first = nullptr;   // surfaces + 1 offsets: surface s holds facets [first[s], first[s + 1])
  size_t surfaces = 0;
};

// Why the facets of a volume's boundary cannot be oriented; none on success.
enum class orientation_failure {
  none,
  open_edge,        // a mesh edge of the volume's facets not used by exactly two of them
  facets_disagree,  // two facets of one surface run a shared edge the same way, or no
                    // choice of turns makes every shared edge run both ways: a
                    // one-sided shell, or a surface lying on shells that want it
                    // turned opposite ways
  zero_volume,      // a shell whose volume its arithmetic cannot tell from 0, an
                    // outer shell not told apart from another as the larger, or
                    // no facet with a side at all (no surfaces, only flat facets)
  no_memory,        // the working buffers could not be allocated (or more than
                    // 2^32 / 3 facets)
  shells_touch,     // two shells share a node but no edge: a cavity touching the
                    // outer shell at a point, or two lumps; topology cannot tell
};

// Decides which of a volume's boundary surfaces must be turned so that the
// volume's boundary faces out of it, from the mesh's topology alone: facets
// meeting on a mesh edge run it in opposite directions across each connected
// shell; the shell enclosing the largest volume faces out, every other shell
// bounds a cavity and faces into it. surfaces[k] (count of them) are indices
// of surfaces in mesh; turn[k] receives whether surface surfaces[k] must be
// written with its facets turned. turn is untouched unless the result is none.
// A shell's volume is summed from a point of its own in long double and told
// from 0 by a bound of that sum's rounding, never by a margin. A node tag
// carries the same coordinates in every facet naming it. A facet naming a
// node twice has no side: it is left out, and a surface of such facets only
// is not turned. Keeps no state and holds no memory after it returns (its
// buffers come from mem_alloc); safe on different data from several threads.
orientation_failure orient_volume(const facet_mesh& mesh, const size_t* surfaces, size_t count,
                                  bool* turn) noexcept;

} // namespace brix_internal

#endif
