// brix.hpp: the C++ interface of brix, header-only, over the C functions of brix.h.
//
//   brix::model model;                                   // opens gmsh's model, closes it at scope end
//   brix::geometry plate = brix::box({0, 0, 0}, {4, 2, 0.5});
//   brix::geometry hole = brix::cylinder({1, 1, -0.25}, {0, 0, 1}, 0.4);
//   brix::geometry part = brix::cut(plate, hole);        // a new value; plate and hole are left empty
//   brix::conformal_mesh(part);                          // part names its volumes after the meshing
//   brix::stl_export(part, "out/part");                  // writes out/part.stl
//
// Geometry values own their handle and release it themselves; nothing is
// released by hand. One rule for results: every operation that yields pairs
// returns a new brix::geometry holding exactly its result, whatever the C
// function does with its output argument (the C solids replace the caller's
// handle, cut empties it, the others append to it). translate, rotate,
// mirror, scale and remove act on the model and return nothing; the
// measures return numbers.
//
// Geometries name only what the model has: a boolean that removes its
// inputs (inputs::remove, the default of fuse, cut and fragment) leaves its
// input geometries empty, since gmsh reuses the freed tags for new entities;
// so the booleans take their inputs as non-const geometries (or temporaries).
// A geometry made while a brix::model is open belongs to that model: used
// after the model closed (or under a later one) it throws brix::error(name, 1)
// instead of naming whatever the next model has under its tags.
//
// Errors: an operation whose C function returns nonzero throws brix::error,
// carrying the operation's name (the C++ function's name, e.g. "fuse"), the C
// result and, when gmsh reported an error during the call, gmsh's text. The C
// layer has already written its message on stderr; this layer writes
// nothing. Nothing else escapes except std::bad_alloc, which may replace a
// brix::error when memory runs out while the exception's text or
// stl_export's file name is being made. Growing a handle never throws:
// exhausted memory stops the process, as in the C layer.
//
// Threads: as gmsh, brix is used from one thread at a time.
#ifndef BRIX_HPP
#define BRIX_HPP

#include "brix.h"

#include <array>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace brix {

// A point or a vector: x, y, z.
using vec3 = std::array<double, 3>;

// A failed operation. operation() is the failing function's name ("model"
// for the model's constructor), result() the nonzero result of the C call:
// 1 for a refused argument, a closed model or a geometry of a closed model,
// otherwise gmsh's status. what() reads "brix::<operation> failed with
// result <r>", followed by ": <gmsh's text>" when gmsh reported an error
// during the call (a failure whose text repeats gmsh's previous error
// word for word cannot be told from it and carries none).
class error : public std::runtime_error {
public:
  error(const char* operation, const res_T result, const std::string_view gmsh_text = {})
    : std::runtime_error(std::string("brix::") + operation + " failed with result " + std::to_string(result) +
                         (gmsh_text.empty() ? std::string() : ": " + std::string(gmsh_text))),
      operation_(operation), result_(result)
  {
  }
  // A string literal: valid for the whole run.
  const char* operation() const noexcept { return operation_; }
  res_T result() const noexcept { return result_; }

private:
  const char* operation_;
  res_T result_;
};

// One entity of a geometry: its dimension (0 to 3) and gmsh's tag.
struct entity {
  int dimension;
  int tag;
  friend bool operator==(const entity&, const entity&) = default;
};

class geometry;

namespace detail {

// The brix::model that is open: its number, counted from 1 as models open
// in the process, or 0 when none is. Exported, so that every shared object of
// a program that includes this header sees the one count.
[[gnu::visibility("default")]] inline std::atomic<unsigned> open_model{0};
[[gnu::visibility("default")]] inline std::atomic<unsigned> models_opened{0};

struct access;

} // namespace detail

// The (dimension, tag) pairs of some entities of the model, in one owned
// handle. Movable, not copyable except through copy(); a moved-from
// geometry is empty. Releasing a geometry does not touch the model, so
// geometries may outlive it; one made while a brix::model is open belongs to
// that model and is refused by every operation once the model has closed.
class geometry {
public:
  class iterator;

  // An empty geometry; owns no memory.
  geometry() noexcept = default;
  // A geometry holding these entities, e.g. brix::geometry{pieces[0]}. Never throws.
  geometry(const std::initializer_list<entity> entities) noexcept
  {
    for(const entity& e : entities) {
      sa_push(handle_, e.dimension);
      sa_push(handle_, e.tag);
    }
  }
  geometry(geometry&& other) noexcept
    : handle_(std::exchange(other.handle_, BRIX_GEOM_NULL)), model_(other.model_)
  {
  }
  geometry& operator=(geometry&& other) noexcept
  {
    if(this != &other) {
      brix_geom_release(handle_);
      handle_ = std::exchange(other.handle_, BRIX_GEOM_NULL);
      model_ = other.model_;
    }
    return *this;
  }
  geometry(const geometry&) = delete;
  geometry& operator=(const geometry&) = delete;
  ~geometry() { brix_geom_release(handle_); }

  // Takes over a handle made by the C functions; the caller no longer releases it.
  static geometry adopt(const brix_geom_T handle) noexcept { return geometry(handle); }
  // Gives up the handle, leaving this geometry empty; the caller releases it with brix_geom_release.
  [[nodiscard]] brix_geom_T release() noexcept { return std::exchange(handle_, BRIX_GEOM_NULL); }

  // A new geometry holding the same pairs (the entities are not duplicated
  // in the model). Never throws.
  geometry copy() const noexcept;

  bool empty() const noexcept { return size() == 0; }
  // Number of entities, i.e. of (dimension, tag) pairs.
  std::size_t size() const noexcept { return sa_size(handle_) / 2; }
  // Entity i, for i < size().
  entity operator[](const std::size_t i) const noexcept { return {handle_[2 * i], handle_[2 * i + 1]}; }

  // The entities in order, as a read-only random-access range.
  iterator begin() const noexcept;
  iterator end() const noexcept;

  // The raw handle, still owned by this geometry, for the C functions that
  // take a handle by value (they only read it). BRIX_GEOM_NULL when empty.
  brix_geom_T handle() const noexcept { return handle_; }

  // Whether this geometry names entities of a brix::model that has closed
  // since it was made: every operation refuses it. An empty geometry, or
  // one made while no brix::model was open, never is.
  bool stale() const noexcept { return !empty() && model_ != 0 && model_ != detail::open_model; }

private:
  friend struct detail::access;
  explicit geometry(const brix_geom_T handle) noexcept : handle_(handle) {}
  brix_geom_T handle_ = BRIX_GEOM_NULL;
  unsigned model_ = detail::open_model;  // the brix::model it was made under, 0 for none
};

// Walks the pairs of a geometry; yields entity values. Valid while the
// geometry is neither changed nor destroyed.
class geometry::iterator {
public:
  using iterator_concept = std::random_access_iterator_tag;
  using iterator_category = std::input_iterator_tag;  // yields values, not references
  using value_type = entity;
  using difference_type = std::ptrdiff_t;
  using reference = entity;

  iterator() noexcept = default;
  entity operator*() const noexcept { return {pair_[0], pair_[1]}; }
  entity operator[](const difference_type n) const noexcept { return *(*this + n); }

  iterator& operator++() noexcept { return *this += 1; }
  iterator operator++(int) noexcept { return std::exchange(*this, *this + 1); }
  iterator& operator--() noexcept { return *this -= 1; }
  iterator operator--(int) noexcept { return std::exchange(*this, *this - 1); }
  iterator& operator+=(const difference_type n) noexcept
  {
    pair_ += 2 * n;
    return *this;
  }
  iterator& operator-=(const difference_type n) noexcept { return *this += -n; }
  friend iterator operator+(iterator it, const difference_type n) noexcept { return it += n; }
  friend iterator operator+(const difference_type n, iterator it) noexcept { return it += n; }
  friend iterator operator-(iterator it, const difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const iterator& a, const iterator& b) noexcept { return (a.pair_ - b.pair_) / 2; }
  friend bool operator==(const iterator&, const iterator&) = default;
  friend std::strong_ordering operator<=>(const iterator& a, const iterator& b) noexcept
  {
    return std::compare_three_way{}(a.pair_, b.pair_);
  }

private:
  friend class geometry;
  explicit iterator(const int* pair) noexcept : pair_(pair) {}
  const int* pair_ = nullptr;
};

inline geometry::iterator geometry::begin() const noexcept
{
  return iterator(handle_);
}

inline geometry::iterator geometry::end() const noexcept
{
  return iterator(handle_ + 2 * size());
}

// An input of a boolean: a non-const geometry or a temporary, which the
// boolean leaves empty when it removes its inputs. A const geometry cannot be
// emptied and does not convert.
class operand {
public:
  operand(geometry& g) noexcept : geometry_(g) {}
  operand(geometry&& g) noexcept : geometry_(g) {}
  operand(const geometry&) = delete;
  geometry& get() const noexcept { return geometry_; }

private:
  geometry& geometry_;
};

// Whether a boolean deletes its inputs' entities from the model (both or
// neither). With remove, the input geometries are left empty on success.
enum class inputs { keep = 0, remove = 1 };

namespace detail {

// What only this header's own functions do to a geometry.
struct access {
  static brix_geom_T* handle(geometry& g) noexcept { return &g.handle_; }
  static void empty(geometry& g) noexcept { brix_geom_release(std::exchange(g.handle_, BRIX_GEOM_NULL)); }
  static unsigned& model(geometry& g) noexcept { return g.model_; }
  static unsigned model(const geometry& g) noexcept { return g.model_; }
};

// gmsh's last error text ("" for none), read once unless it is long.
inline std::string gmsh_error()
{
  char head[256];
  const std::size_t length = brix_gmsh_last_error(head, sizeof head);
  if(length < sizeof head) return std::string(head, length);
  std::string text(length, '\0');
  brix_gmsh_last_error(text.data(), length + 1);
  return text;
}

// Runs a C call, call() -> res_T; throws brix::error with its result, and
// gmsh's text when gmsh reported a new error during the call (gmsh keeps its
// last error until the next meshing, so one that was there before is not
// this call's).
template<class Call>
void run(const char* operation, Call call)
{
  const std::string before = gmsh_error();
  const res_T result = call();
  if(result == 0) return;
  const std::string after = gmsh_error();
  throw error(operation, result, after != before ? std::string_view(after) : std::string_view());
}

// Refuses geometries of a brix::model that has closed, before any C call.
template<class... Geometries>
void check_current(const char* operation, const Geometries&... geometries)
{
  if((geometries.stale() || ...)) throw error(operation, 1);
}

// Runs a C call on g, which must belong to the open model.
template<class Call>
void run_on(const char* operation, const geometry& g, Call call)
{
  check_current(operation, g);
  run(operation, call);
}

// Hands fill a fresh empty handle and owns whatever it leaves there, on
// success and failure alike.
template<class Fill>
geometry filled(const char* operation, Fill fill)
{
  brix_geom_T out = BRIX_GEOM_NULL;
  geometry owned;
  run(operation, [&] {
    const res_T result = fill(&out);
    owned = geometry::adopt(out);
    return result;
  });
  return owned;
}

// The C booleans: object, tool, output handle, whether to delete the inputs.
using c_boolean = res_T (*)(brix_geom_T, brix_geom_T, brix_geom_T*, int);

// With remove, gmsh deletes both inputs' entities on success: their
// geometries are emptied, since gmsh reuses the freed tags.
inline geometry boolean(const char* operation, const c_boolean op, geometry& object, geometry& tool,
                        const inputs in)
{
  check_current(operation, object, tool);
  geometry result = filled(operation, [&](brix_geom_T* out) {
    return op(object.handle(), tool.handle(), out, static_cast<int>(in));
  });
  if(in == inputs::remove) {
    access::empty(object);
    access::empty(tool);
  }
  return result;
}

// The C functions read prefixes up to a NUL: one inside the view would
// name another file, so such a prefix is refused as the C layer refuses a
// name it cannot build.
inline std::string prefix_of(const char* operation, const std::string_view prefix)
{
  if(prefix.find('\0') != std::string_view::npos) throw error(operation, 1);
  return std::string(prefix);
}

inline constexpr double two_pi = 2 * std::numbers::pi;

} // namespace detail

// ---- Model lifecycle ---------------------------------------------------------

// gmsh's one process-wide model, open from construction to destruction.
// At most one may be live at a time; not copyable or movable. A program
// that uses brix::model leaves brix_init and brix_release to it; the
// geometries made while it is open belong to it.
class model {
public:
  // Opens the model (brix_init). Throws brix::error("model", 1) while another
  // brix::model is live or a model opened through the C interface is open
  // (which stays open), or brix::error("model", gmsh's status) when gmsh
  // cannot be set up (gmsh is closed again first).
  model()
  {
    if(detail::open_model != 0) throw error("model", 1);
    if(const res_T result = brix_init(); result != 0) {
      // brix_init refuses without calling gmsh while a model is open, and
      // brix_synchronize answers 1 without calling gmsh exactly when none
      // is: only gmsh initialised by this brix_init is closed again.
      if(brix_synchronize() != 0) brix_release();
      throw error("model", result);
    }
    detail::open_model = ++detail::models_opened;
  }
  // Closes the model (brix_release); a failure is reported on stderr by the C layer only.
  ~model()
  {
    brix_release();
    detail::open_model = 0;
  }
  model(const model&) = delete;
  model& operator=(const model&) = delete;
};

// Brings gmsh's model up to date with the OCC kernel; the boundary queries
// (boundary, intersect) read the synchronised model. Throws brix::error("synchronize", r).
inline void synchronize()
{
  detail::run("synchronize", [] { return brix_synchronize(); });
}

// Makes touching and overlapping volumes share their interfaces and meshes
// the surfaces with the current options (brix_conformal_mesh_handles). The
// given geometries, volumes only, are rewritten to the volumes theirs
// became, so that each still names the solid it named before; volumes of
// other geometries may be renumbered. Throws brix::error("conformal_mesh", r),
// 1 also when a given geometry names something other than a volume of the
// model (nothing is changed then) or when gmsh's mesher reported an error.
template<class... Geometries>
  requires(std::same_as<Geometries, geometry> && ...)
void conformal_mesh(Geometries&... geometries)
{
  detail::check_current("conformal_mesh", geometries...);
  brix_geom_T* handles[sizeof...(Geometries) + 1] = {detail::access::handle(geometries)..., nullptr};
  detail::run("conformal_mesh",
              [&] { return brix_conformal_mesh_handles(sizeof...(Geometries) ? handles : nullptr, sizeof...(Geometries)); });
}

// Opens gmsh's window until the user leaves it. Throws brix::error("run_ui", r).
inline void run_ui()
{
  detail::run("run_ui", [] { return brix_run_ui(); });
}

// ---- Solids ----------------------------------------------------------------
// Each returns a new geometry holding its one volume (3, tag). Throws
// brix::error(name, 1) for a number out of brix.h's bounds (NaN, infinite,
// too large or too small a size) or a closed model, otherwise with gmsh's
// status when gmsh refuses the solid.

// A box with corner `corner` and extents `extents` along x, y and z.
inline geometry box(const vec3& corner, const vec3& extents)
{
  return detail::filled("box",
                        [&](brix_geom_T* out) { return brix_addbox(corner.data(), extents.data(), out); });
}

// A cylinder whose first circular face is centred on `centre`, along `axis`
// (its length is the height), of the given radius, opened over `angle`
// radians (a full turn by default).
inline geometry cylinder(const vec3& centre, const vec3& axis, const double radius,
                         const double angle = detail::two_pi)
{
  return detail::filled("cylinder", [&](brix_geom_T* out) {
    return brix_addcylinder(centre.data(), axis.data(), radius, angle, out);
  });
}

// A full sphere.
inline geometry sphere(const vec3& centre, const double radius)
{
  return detail::filled("sphere", [&](brix_geom_T* out) { return brix_addsphere(centre.data(), radius, out); });
}

// ---- Booleans, boundary, concatenation and removal -----------------------------
// Each returns a new geometry holding the operation's pairs, each once, in
// gmsh's order. Throws brix::error(name, 1) for a closed model or a
// geometry of a closed model, otherwise with gmsh's status. The booleans
// take their inputs as operands (non-const geometries or temporaries): with
// inputs::remove both are left empty on success (their entities are gone
// and gmsh reuses the tags); with inputs::keep, or on failure, they keep
// their pairs.

// object and tool fused into one.
inline geometry fuse(const operand object, const operand tool, const inputs in = inputs::remove)
{
  return detail::boolean("fuse", brix_fuse, object.get(), tool.get(), in);
}

// tool cut out of object.
inline geometry cut(const operand object, const operand tool, const inputs in = inputs::remove)
{
  return detail::boolean("cut", brix_cut, object.get(), tool.get(), in);
}

// Where the boundaries of a and b overlap (for two volumes: surfaces), after
// intersecting a with b in the model; reads the synchronised model. With
// inputs::remove gmsh deletes a and b before their boundaries are asked
// for, so only inputs::keep can succeed.
inline geometry intersect(const operand a, const operand b, const inputs in = inputs::keep)
{
  return detail::boolean("intersect", brix_intersect, a.get(), b.get(), in);
}

// All pieces of object and tool, sharing their interfaces.
inline geometry fragment(const operand object, const operand tool, const inputs in = inputs::remove)
{
  return detail::boolean("fragment", brix_fragment, object.get(), tool.get(), in);
}

// The entities bounding g as a whole, unoriented, one dimension down; reads
// the synchronised model.
inline geometry boundary(const geometry& g)
{
  detail::check_current("boundary", g);
  return detail::filled("boundary", [&](brix_geom_T* out) { return brix_boundary(g.handle(), out); });
}

// The pairs of first followed by those of second. Either may be empty.
// Never throws; the result belongs to the model of its arguments (a stale
// argument makes it stale).
inline geometry concat(const geometry& first, const geometry& second) noexcept
{
  brix_geom_T out = BRIX_GEOM_NULL;
  // brix_concat refuses only a null source, which an empty geometry may hold.
  for(const geometry* source : {&first, &second})
    if(!source->empty()) brix_concat(&out, source->handle());
  geometry result = geometry::adopt(out);
  for(const geometry* source : {&first, &second})
    if(source->stale()) detail::access::model(result) = detail::access::model(*source);
  return result;
}

inline geometry geometry::copy() const noexcept
{
  return concat(*this, geometry());
}

// Deletes g's entities from the model, not their boundaries; g keeps its
// pairs. Throws brix::error("remove", r).
inline void remove(const geometry& g)
{
  detail::check_current("remove", g);
  detail::run("remove", [&] { return brix_remove(g.handle()); });
}

// ---- Rigid transformations -----------------------------------------------------
// Move every entity of g in the model; the entities keep their tags. Throw
// brix::error(name, 1) for an empty g, a number out of brix.h's bounds, a
// closed model or a geometry of a closed model, otherwise with gmsh's status.

inline void translate(const geometry& g, const vec3& offset)
{
  detail::check_current("translate", g);
  detail::run("translate", [&] { return brix_translate(g.handle(), offset.data()); });
}

// By angle radians around the axis through point along axis.
inline void rotate(const geometry& g, const vec3& point, const vec3& axis, const double angle)
{
  detail::check_current("rotate", g);
  detail::run("rotate", [&] { return brix_rotate(g.handle(), point.data(), axis.data(), angle); });
}

// ---- STL export -------------------------------------------------------------------
// Write the existing surface mesh of g (see brix.h: surfaces as given, volumes
// by their outward boundary) as ASCII STL. Throw brix::error(name, 1) for an
// empty g, a prefix that is empty, ends in '/' or holds a NUL character, a
// closed model or a name that cannot be built, otherwise with gmsh's status;
// std::bad_alloc when the prefix cannot be copied.

// Into the one file "<prefix>.stl".
inline void stl_export(const geometry& g, const std::string_view prefix)
{
  detail::check_current("stl_export", g);
  std::string name = detail::prefix_of("stl_export", prefix);
  detail::run("stl_export", [&] { return brix_stl_export(g.handle(), name.data()); });
}

// One file per surface, "<prefix>_<i>.stl", i from 0; a failure leaves the
// files already written.
inline void stl_export_split(const geometry& g, const std::string_view prefix)
{
  detail::check_current("stl_export_split", g);
  std::string name = detail::prefix_of("stl_export_split", prefix);
  detail::run("stl_export_split", [&] { return brix_stl_export_split(g.handle(), name.data()); });
}

// ---- More solids ------------------------------------------------------------------
// As the solids above; each also throws brix::error(name, 1) for the shapes
// brix.h lists as refused (a radius of 0, a torus's tube reaching its axis,
// a crossing polygon, ...).

// A frustum: base centre, axis (its length is the height), base and top
// radius, neither 0 (for a pointed cone give the top 1e-5 or more).
inline geometry cone(const vec3& base, const vec3& axis, const double base_radius, const double top_radius)
{
  return detail::filled("cone", [&](brix_geom_T* out) {
    return brix_addcone(base.data(), axis.data(), base_radius, top_radius, out);
  });
}

// A torus about `axis` (its direction) through `centre`: the centre circle's
// radius, then the tube's.
inline geometry torus(const vec3& centre, const vec3& axis, const double circle_radius, const double tube_radius)
{
  return detail::filled("torus", [&](brix_geom_T* out) {
    return brix_addtorus(centre.data(), axis.data(), circle_radius, tube_radius, out);
  });
}

// A right-angled wedge with its right angle at `corner`, its extents along
// x, y and z, and `top_x` its extent along x at y + extents[1].
inline geometry wedge(const vec3& corner, const vec3& extents, const double top_x)
{
  return detail::filled("wedge",
                        [&](brix_geom_T* out) { return brix_addwedge(corner.data(), extents.data(), top_x, out); });
}

namespace detail {

static_assert(sizeof(vec3) == 3 * sizeof(double), "corners are read as x y z, x y z, ...");
// The corners of a polygon as brix.h reads them: x y z of each in turn.
inline const double* corners(const std::span<const vec3> polygon) noexcept
{
  return polygon.empty() ? nullptr : polygon.data()->data();
}

} // namespace detail

// A closed planar polygon (corners in order, the first not repeated) swept
// along `extrusion`.
inline geometry prism(const std::span<const vec3> polygon, const vec3& extrusion)
{
  return detail::filled("prism", [&](brix_geom_T* out) {
    return brix_addprism(detail::corners(polygon), polygon.size(), extrusion.data(), out);
  });
}

// A closed planar polygon revolved by `angle` radians (a full turn by
// default) about the axis through `point` along `axis`, in its plane.
inline geometry revolution(const std::span<const vec3> polygon, const vec3& point, const vec3& axis,
                           const double angle = detail::two_pi)
{
  return detail::filled("revolution", [&](brix_geom_T* out) {
    return brix_addrevolution(detail::corners(polygon), polygon.size(), point.data(), axis.data(), angle, out);
  });
}

// ---- Volume intersection, copies, mirror and scale ---------------------------------

// The volume a and b share (empty when they do not meet), as a new geometry.
// Throws brix::error("common", r).
inline geometry common(const operand a, const operand b, const inputs in = inputs::remove)
{
  return detail::boolean("common", brix_common, a.get(), b.get(), in);
}

// New entities in the model copying g's, at the same place, in g's order;
// g.copy() by contrast copies only the pairs. Throws brix::error("copy", r).
inline geometry copy(const geometry& g)
{
  detail::check_current("copy", g);
  return detail::filled("copy", [&](brix_geom_T* out) { return brix_copy(g.handle(), out); });
}

// Reflects g across the plane through `point` with normal `normal`; the
// entities keep their tags. Throws brix::error("mirror", r), with 1 for an
// empty g or a normal shorter than 1e-5.
inline void mirror(const geometry& g, const vec3& point, const vec3& normal)
{
  detail::run_on("mirror", g, [&] { return brix_mirror(g.handle(), point.data(), normal.data()); });
}

// Scales g about `centre` by a factor per axis (none 0; negative mirrors);
// the entities keep their tags. Throws brix::error("scale", r).
inline void scale(const geometry& g, const vec3& centre, const vec3& factors)
{
  detail::run_on("scale", g, [&] { return brix_scale(g.handle(), centre.data(), factors.data()); });
}

// ---- Measures -----------------------------------------------------------------------
// Read from the OCC kernel's model: no synchronisation needed. Each entity
// counted once. Throw brix::error(name, 1) for an empty g or one of the
// wrong dimensions, otherwise with gmsh's status.

// The total volume of g's volumes, or area of its surfaces (one dimension).
inline double measure(const geometry& g)
{
  double m = 0;
  detail::run_on("measure", g, [&] { return brix_measure(g.handle(), &m); });
  return m;
}

// An axis-aligned box: its smallest and its largest corner (not named
// box: brix::box makes a solid).
struct bounds {
  vec3 min;
  vec3 max;
  friend bool operator==(const bounds&, const bounds&) = default;
};

// The box around g's entities (OCC's: padded by 1e-7, looser than the
// tightest around some curved faces).
inline bounds bounding_box(const geometry& g)
{
  double b[6];
  detail::run_on("bounding_box", g, [&] { return brix_bounding_box(g.handle(), b); });
  return {{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
}

// The centre of mass of g's volumes (or surfaces), of uniform density.
inline vec3 center_of_mass(const geometry& g)
{
  vec3 c;
  detail::run_on("center_of_mass", g, [&] { return brix_center_of_mass(g.handle(), c.data()); });
  return c;
}

// ---- Import -------------------------------------------------------------------------

// The volumes of a STEP (.step, .stp), IGES (.iges, .igs) or BREP (.brep)
// file, as a new geometry. Throws brix::error("import", 1) for a path
// holding a NUL character, another extension, a missing, unreadable or
// empty file, a file without volumes or a closed model, otherwise with
// gmsh's status; std::bad_alloc when the path cannot be copied.
inline geometry import(const std::string_view path)
{
  const std::string name = detail::prefix_of("import", path);
  return detail::filled("import", [&](brix_geom_T* out) { return brix_import(name.c_str(), out); });
}

} // namespace brix

#endif // BRIX_HPP
