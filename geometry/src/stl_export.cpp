// STL export: which surfaces a file holds, which way each faces, and writing
// the file from the mesh read. The export only reads gmsh's model: no group,
// no entity, no element is made, so the model stays exactly as it was.
#include "brix_internal.h"

#include <vesk/mem_allocator.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

using namespace brix_internal;

namespace {

// ---- Which surfaces an export names ----

// The dimension that every pair of an exported handle shares: 2 (surfaces)
// or 3 (volumes); 0 when the handle holds no complete pair, mixes
// dimensions or names entities of another dimension.
int export_dimension(const brix_geom_T geom) noexcept
{
  const size_t ints = sa_size(geom);
  if(ints == 0 || ints % 2 != 0) return 0;
  const int dim = geom[0];
  if(dim != 2 && dim != 3) return 0;
  for(size_t i = 2; i < ints; i += 2)
    if(geom[i] != dim) return 0;
  return dim;
}

// 0 when every entity of geom (all of dimension dim) exists in gmsh's model;
// 1 when one does not (a tag removed or renumbered since, or never made).
res_T check_entities_exist(const brix_geom_T geom, const int dim, gmsh_status& status) noexcept
{
  gmsh_list model;
  gmshModelGetEntities(&model.items, &model.count, dim, status.next());
  if(status.last() != 0) return status.first_failure();
  // The model's tags, packed into the front of its list and sorted for lookups.
  const size_t n = model.count / 2;
  for(size_t i = 0; i < n; ++i) model.items[i] = model.items[2 * i + 1];
  std::sort(model.items, model.items + n);
  for(size_t i = 1; i < sa_size(geom); i += 2)
    if(!std::binary_search(model.items, model.items + n, geom[i])) return 1;
  return 0;
}

// Appends the tags of the pairs of a dimension/tag list (ints of them) to tags.
bool push_tags(buffer<int>& tags, const int* pairs, const size_t ints) noexcept
{
  if(!tags.reserve(tags.size() + ints / 2)) return false;
  for(size_t i = 1; i < ints; i += 2) tags.push(pairs[i]);
  return true;
}

// ---- The mesh read from gmsh ----

constexpr int three_node_triangle = 2;        // gmsh's element types
constexpr int four_node_quadrangle = 3;

// The facets of the surfaces read, surface after surface in the order of
// tags (sorted): each surface's triangles, then its quadrangles, each as two
// facets (corners 0 1 2 and 0 2 3, as gmsh's STL writer splits them).
struct surface_facets {
  buffer<int> tags;        // sorted, each once
  buffer<size_t> nodes;    // 3 per facet
  buffer<double> points;   // 9 per facet
  buffer<size_t> first;    // tags.size() + 1 offsets, in facets
  buffer<size_t> quads;    // per surface: the first facet made from a quadrangle

  // Index of the surface with this tag; it must have been read.
  size_t index_of(const int tag) const noexcept
  {
    return static_cast<size_t>(std::lower_bound(tags.data(), tags.data() + tags.size(), tag) - tags.data());
  }
  facet_mesh view() const noexcept { return {nodes.data(), points.data(), first.data(), tags.size()}; }
};

// Appends the elements of one type of a surface, as facets. gmsh lists the
// nodes of each element in turn, with their coordinates. 1 on a list that is
// not whole elements, or when memory is refused; gmsh's status on a failure.
res_T read_elements(const int tag, const int type, surface_facets& mesh, gmsh_status& status) noexcept
{
  const size_t corners = type == three_node_triangle ? 3 : 4;
  gmsh_array<size_t> nodes;
  gmsh_array<double> coords, parametric;
  gmshModelMeshGetNodesByElementType(type, &nodes.items, &nodes.count, &coords.items, &coords.count,
                                     &parametric.items, &parametric.count, tag, 0, status.next());
  if(status.last() != 0) return status.first_failure();
  if(nodes.count % corners != 0 || coords.count != 3 * nodes.count) return 1;
  const size_t elements = nodes.count / corners, facets = elements * (corners - 2);
  if(!mesh.nodes.reserve(mesh.nodes.size() + 3 * facets) || !mesh.points.reserve(mesh.points.size() + 9 * facets))
    return 1;
  static constexpr size_t halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for(size_t e = 0; e < elements; ++e) {
    const size_t* n = nodes.items + corners * e;
    const double* p = coords.items + 3 * corners * e;
    for(size_t half = 0; half < corners - 2; ++half)
      for(const size_t c : halves[half]) {
        mesh.nodes.push(n[c]);
        for(int axis = 0; axis < 3; ++axis) mesh.points.push(p[3 * c + axis]);
      }
  }
  return 0;
}

// Reads the facets of every surface of mesh.tags. 1 when a surface carries
// no element, or a 2-D element other than 3-node triangles and 4-node
// quadrangles (second order, say), whose facets a file could not hold.
res_T read_surfaces(surface_facets& mesh, gmsh_status& status) noexcept
{
  const size_t surfaces = mesh.tags.size();
  if(!mesh.first.reserve(surfaces + 1) || !mesh.quads.reserve(surfaces)) return 1;
  for(size_t s = 0; s < surfaces; ++s) {
    gmsh_array<int> types;
    gmshModelMeshGetElementTypes(&types.items, &types.count, 2, mesh.tags[s], status.next());
    if(status.last() != 0) return status.first_failure();
    bool triangles = false, quadrangles = false;
    for(size_t t = 0; t < types.count; ++t) {
      triangles |= types.items[t] == three_node_triangle;
      quadrangles |= types.items[t] == four_node_quadrangle;
      if(types.items[t] != three_node_triangle && types.items[t] != four_node_quadrangle) return 1;
    }
    if(!triangles && !quadrangles) return 1;
    mesh.first.push(mesh.nodes.size() / 3);
    res_T res = triangles ? read_elements(mesh.tags[s], three_node_triangle, mesh, status) : 0;
    mesh.quads.push(mesh.nodes.size() / 3);
    if(!res && quadrangles) res = read_elements(mesh.tags[s], four_node_quadrangle, mesh, status);
    if(res) return res;
    if(mesh.nodes.size() / 3 == mesh.first[s]) return 1;  // listed, but no element
  }
  mesh.first.push(mesh.nodes.size() / 3);
  return 0;
}

// Sorts tags and keeps each once.
void sort_unique(buffer<int>& tags) noexcept
{
  std::sort(tags.data(), tags.data() + tags.size());
  const size_t n = static_cast<size_t>(std::unique(tags.data(), tags.data() + tags.size()) - tags.data());
  tags.resize(n);
}

// ---- Everything an export writes, decided before any file is opened ----

struct export_plan {
  buffer<int> written;        // the surfaces written, by tag, in the order of geom or of its boundary
  buffer<bool> turned;        // per written surface: its facets are written the other way round
  surface_facets mesh;        // every surface read: the written ones and the volumes' other faces
  bool binary = false;        // gmsh's "Mesh.Binary"
  double scale = 1;           // gmsh's "Mesh.ScalingFactor"
};

// Gives each written surface the orientation that faces out of the one
// exported volume it bounds. Each volume is oriented alone, on its own
// boundary surfaces (volume_surfaces[volume_first[v] ...), by tag): those
// it shares with another exported volume are not written but close its shells.
res_T orient_volumes(const buffer<int>& volume_surfaces, const buffer<size_t>& volume_first, export_plan& plan) noexcept
{
  const surface_facets& mesh = plan.mesh;
  buffer<signed char> decided;  // per surface read: -1 not yet, else whether turned
  buffer<size_t> indices;
  buffer<bool> turn;
  if(!decided.resize(mesh.tags.size())) return 1;
  for(size_t s = 0; s < mesh.tags.size(); ++s) decided[s] = -1;
  const facet_mesh facets = mesh.view();
  for(size_t v = 0; v + 1 < volume_first.size(); ++v) {
    const size_t count = volume_first[v + 1] - volume_first[v];
    if(!indices.resize(count) || !turn.resize(count)) return 1;
    for(size_t k = 0; k < count; ++k) indices[k] = mesh.index_of(volume_surfaces[volume_first[v] + k]);
    if(orient_volume(facets, indices.data(), count, turn.data()) != orientation_failure::none) return 1;
    for(size_t k = 0; k < count; ++k)
      if(decided[indices[k]] < 0) decided[indices[k]] = turn[k];
  }
  if(!plan.turned.resize(plan.written.size())) return 1;
  for(size_t i = 0; i < plan.written.size(); ++i) plan.turned[i] = decided[mesh.index_of(plan.written[i])] == 1;
  return 0;
}

// The volumes' surfaces: their combined boundary is written; the own
// boundary of each volume that bounds a written surface is read, to orient
// it (a volume enclosed by the others writes nothing and is left out).
// volume_first receives an offset per volume read into volume_surfaces, and
// one past the last.
res_T find_volume_surfaces(const brix_geom_T geom, export_plan& plan, buffer<int>& volume_surfaces,
                           buffer<size_t>& volume_first, gmsh_status& status) noexcept
{
  {
    gmsh_list boundary;
    boundary_of(geom, boundary, status.next());
    if(status.last() != 0) return status.first_failure();
    if(!push_tags(plan.written, boundary.items, boundary.count)) return 1;
  }
  buffer<int> written;  // sorted, for lookups
  if(!written.reserve(plan.written.size())) return 1;
  for(size_t i = 0; i < plan.written.size(); ++i) written.push(plan.written[i]);
  std::sort(written.data(), written.data() + written.size());
  for(size_t i = 1; i < sa_size(geom); i += 2) {
    int volume[2] = {3, geom[i]};
    gmsh_list boundary;
    gmshModelGetBoundary(volume, 2, &boundary.items, &boundary.count, 0, 0, 0, status.next());
    if(status.last() != 0) return status.first_failure();
    bool bounds_written = false;
    for(size_t b = 1; b < boundary.count && !bounds_written; b += 2)
      bounds_written = std::binary_search(written.data(), written.data() + written.size(), boundary.items[b]);
    if(!bounds_written) continue;
    if(!volume_first.push(volume_surfaces.size()) || !push_tags(volume_surfaces, boundary.items, boundary.count))
      return 1;
  }
  return volume_first.push(volume_surfaces.size()) ? 0 : 1;
}

// Settles everything an export writes: the handle names existing surfaces or
// volumes of one dimension, there is something to write, every surface read
// holds triangles or quadrangles only, each volume's orientation is decided,
// and gmsh's output options are read. Nothing is written when this fails.
res_T plan_export(const brix_geom_T geom, const int dim, export_plan& plan, gmsh_status& status) noexcept
{
  res_T res = check_entities_exist(geom, dim, status);
  if(res) return res;
  buffer<int> volume_surfaces;
  buffer<size_t> volume_first;
  if(dim == 2) {
    if(!push_tags(plan.written, geom, sa_size(geom))) return 1;
  } else {
    res = find_volume_surfaces(geom, plan, volume_surfaces, volume_first, status);
    if(res) return res;
  }
  // Volumes listed twice cancel out of the combined boundary: nothing to write.
  if(plan.written.size() == 0) return 1;
  const buffer<int>& read = dim == 2 ? plan.written : volume_surfaces;
  if(!plan.mesh.tags.reserve(read.size())) return 1;
  for(size_t i = 0; i < read.size(); ++i) plan.mesh.tags.push(read[i]);
  sort_unique(plan.mesh.tags);
  res = read_surfaces(plan.mesh, status);
  if(res) return res;
  if(dim == 3) {
    res = orient_volumes(volume_surfaces, volume_first, plan);
  } else if(!plan.turned.resize(plan.written.size())) {
    res = 1;
  }
  if(res) return res;
  double binary = 0;
  gmshOptionGetNumber("Mesh.Binary", &binary, status.next());
  gmshOptionGetNumber("Mesh.ScalingFactor", &plan.scale, status.next());
  plan.binary = binary != 0;
  return status.first_failure();
}

// ---- Writing a file ----

// Writes the files of one export. Everything it needs is reserved before
// the first file is opened, so that no file is left half written for lack
// of memory. Each file is made under a temporary name beside its own and
// renamed once whole: a failed write leaves no partial file and keeps any
// file of that name as it was.
class stl_writer {
public:
  static constexpr size_t block_size = 1 << 16;  // text handed to the system at a time

  stl_writer() = default;
  stl_writer(const stl_writer&) = delete;
  stl_writer& operator=(const stl_writer&) = delete;
  ~stl_writer() { discard(); }

  // Reserves the names and the block for the files of prefix; false when
  // memory is refused or the prefix is too long to name a solid.
  bool reserve(const char* prefix) noexcept
  {
    prefix_ = prefix;
    const size_t length = std::strlen(prefix);
    return length < block_size / 2 && name_.resize(length + 32) && temporary_.resize(length + 64) &&
           block_.reserve(block_size);
  }
  // "<prefix>.stl".
  const char* whole() noexcept { return named("%s.stl", 0); }
  // "<prefix>_<index>.stl".
  const char* split(const size_t index) noexcept { return named("%s_%zu.stl", index); }

  // Opens a new temporary file beside name; false when none can be made.
  bool open(const char* name) noexcept
  {
    for(unsigned attempt = 0; attempt < 100; ++attempt) {
      std::snprintf(temporary_.data(), temporary_.size(), "%s.%ld.%u~", name, static_cast<long>(::getpid()), attempt);
      fd_ = ::open(temporary_.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if(fd_ >= 0) {
        ok_ = true;
        return true;
      }
      if(errno != EEXIST) break;
    }
    return false;
  }

  // Room for `bytes` (at most block_size) more bytes of text, written
  // through the pointer and kept with used(); null when a write failed.
  char* room(const size_t bytes) noexcept
  {
    if(block_.size() + bytes > block_size && !flush()) return nullptr;
    return block_.data() + block_.size();
  }
  void used(const char* end) noexcept { block_.keep(static_cast<size_t>(end - block_.data())); }
  bool append(const void* bytes, const size_t n) noexcept
  {
    char* at = room(n);
    if(!at) return false;
    std::memcpy(at, bytes, n);
    used(at + n);
    return true;
  }

  // Writes the rest, closes the file and gives it its name; false on any
  // failure, which removes the temporary file.
  bool finish(const char* name) noexcept
  {
    const bool written = flush();
    const int fd = fd_;
    fd_ = -1;
    if(::close(fd) != 0 || !written || ::rename(temporary_.data(), name) != 0) {
      ::unlink(temporary_.data());
      return false;
    }
    return true;
  }

  // Closes and removes a file left open by a failure.
  void discard() noexcept
  {
    if(fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.data());
  }

private:
  const char* named(const char* format, const size_t index) noexcept
  {
    std::snprintf(name_.data(), name_.size(), format, prefix_, index);
    return name_.data();
  }

  bool flush() noexcept
  {
    const char* at = block_.data();
    size_t left = block_.size();
    block_.keep(0);
    while(ok_ && left > 0) {
      const ssize_t n = ::write(fd_, at, left);
      if(n < 0 && errno == EINTR) continue;
      ok_ = n > 0;
      if(ok_) at += n, left -= static_cast<size_t>(n);
    }
    return ok_;
  }

  const char* prefix_ = nullptr;
  int fd_ = -1;
  bool ok_ = true;           // no write of the open file has failed
  buffer<char> name_;        // the file's name
  buffer<char> temporary_;   // the name it is written under
  buffer<char> block_;
};

// A facet as gmsh's writer writes it: its normal from its three corners
// (unit length, or zero for a facet without area), its corners in order.
struct facet_out {
  double normal[3];
  const double* corner[3];
};

// gmsh's normal of corners a, b, c: the cross product of b - a and c - a,
// divided by its length unless that is 0, computed in gmsh's order of
// operations so that the printed digits agree.
void normal_of(const double* a, const double* b, const double* c, double n[3]) noexcept
{
  const double t1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double t2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  n[2] = t1[0] * t2[1] - t1[1] * t2[0];
  n[1] = -t1[0] * t2[2] + t1[2] * t2[0];
  n[0] = t1[1] * t2[2] - t1[2] * t2[1];
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if(length != 0.0) {
    const double inverse = 1. / length;
    n[0] *= inverse, n[1] *= inverse, n[2] *= inverse;
  }
}

// The facets of surface s in the order gmsh writes them, turned or not. A
// turned element runs its corners the other way from the first (a b c
// becomes a c b; a quadrangle a b c d becomes a d c b, split again into
// a d c and a c b); both halves of a quadrangle carry the normal of its
// first three corners, as gmsh writes them.
template<class Write>
bool for_each_facet(const surface_facets& mesh, const size_t s, const bool turned, Write write) noexcept
{
  const double* p = mesh.points.data();
  for(size_t f = mesh.first[s]; f < mesh.quads[s]; ++f) {
    const double *a = p + 9 * f, *b = a + 3, *c = a + 6;
    facet_out out{{}, {a, turned ? c : b, turned ? b : c}};
    normal_of(out.corner[0], out.corner[1], out.corner[2], out.normal);
    if(!write(out)) return false;
  }
  for(size_t f = mesh.quads[s]; f < mesh.first[s + 1]; f += 2) {
    // The halves hold corners 0 1 2 and 0 2 3 of the quadrangle.
    const double *q0 = p + 9 * f, *q1 = q0 + 3, *q2 = q0 + 6, *q3 = q0 + 15;
    facet_out first{{}, {q0, q1, q2}}, second{{}, {q0, q2, q3}};
    if(turned) first = {{}, {q0, q3, q2}}, second = {{}, {q0, q2, q1}};
    normal_of(first.corner[0], first.corner[1], first.corner[2], first.normal);
    std::memcpy(second.normal, first.normal, sizeof first.normal);
    if(!write(first) || !write(second)) return false;
  }
  return true;
}

// Appends x as printf's "%.<precision>g" would; room for 32 bytes at `at`.
char* print_number(char* at, const double x, const int precision) noexcept
{
  return std::to_chars(at, at + 32, x, std::chars_format::general, precision).ptr;
}

char* print_text(char* at, const char* text) noexcept
{
  const size_t n = std::strlen(text);
  std::memcpy(at, text, n);
  return at + n;
}

// One ASCII facet, in gmsh's layout: the normal with 6 significant digits,
// the scaled corners with 16.
bool write_ascii_facet(stl_writer& file, const facet_out& f, const double scale) noexcept
{
  char* at = file.room(512);
  if(!at) return false;
  at = print_text(at, "facet normal ");
  for(int axis = 0; axis < 3; ++axis) {
    at = print_number(at, f.normal[axis], 6);
    *at++ = axis < 2 ? ' ' : '\n';
  }
  at = print_text(at, "  outer loop\n");
  for(const double* corner : f.corner) {
    at = print_text(at, "    vertex ");
    for(int axis = 0; axis < 3; ++axis) {
      at = print_number(at, corner[axis] * scale, 16);
      *at++ = axis < 2 ? ' ' : '\n';
    }
  }
  at = print_text(at, "  endloop\nendfacet\n");
  file.used(at);
  return true;
}

// One binary facet: normal and scaled corners as 32-bit floats, then two zero bytes.
bool write_binary_facet(stl_writer& file, const facet_out& f, const double scale) noexcept
{
  float data[12];
  for(int axis = 0; axis < 3; ++axis) data[axis] = static_cast<float>(f.normal[axis]);
  for(int c = 0; c < 3; ++c)
    for(int axis = 0; axis < 3; ++axis) data[3 + 3 * c + axis] = static_cast<float>(f.corner[c][axis] * scale);
  static_assert(sizeof data == 48);
  const char attribute[2] = {0, 0};
  return file.append(data, sizeof data) && file.append(attribute, sizeof attribute);
}

// Writes the written surfaces at positions order[0 .. count) of the plan
// into the file `name`, as one solid named after the file: its last path
// component without ".stl". 1 when the file cannot be made or written.
res_T write_file(stl_writer& file, const char* name, const export_plan& plan, const size_t* order,
                 const size_t count) noexcept
{
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  const size_t name_length = std::strlen(base) - 4;  // without ".stl"
  const surface_facets& mesh = plan.mesh;
  size_t facets = 0;
  for(size_t i = 0; i < count; ++i) {
    const size_t s = mesh.index_of(plan.written[order[i]]);
    facets += mesh.first[s + 1] - mesh.first[s];
  }
  if(plan.binary && facets > UINT32_MAX) return 1;
  if(!file.open(name)) return 1;
  bool ok = true;
  if(plan.binary) {
    // An 80-byte header holding the name, then the number of facets.
    char header[80] = {};
    std::memcpy(header, base, std::min(name_length, sizeof header - 1));
    const uint32_t n = static_cast<uint32_t>(facets);
    ok = file.append(header, sizeof header) && file.append(&n, sizeof n);
  } else {
    ok = file.append("solid ", 6) && file.append(base, name_length) && file.append("\n", 1);
  }
  for(size_t i = 0; ok && i < count; ++i) {
    const size_t s = mesh.index_of(plan.written[order[i]]);
    ok = for_each_facet(mesh, s, plan.turned[order[i]], [&](const facet_out& f) {
      return plan.binary ? write_binary_facet(file, f, plan.scale) : write_ascii_facet(file, f, plan.scale);
    });
  }
  if(ok && !plan.binary)
    ok = file.append("endsolid ", 9) && file.append(base, name_length) && file.append("\n", 1);
  if(ok) return file.finish(name) ? 0 : 1;
  file.discard();
  return 1;
}

// The steps both exports share: the arguments checked, the names and
// block reserved, everything planned; then write(writer, plan) writes the
// files. Nothing is written when any step before it fails.
template<class Write>
res_T export_files(const brix_geom_T geom, const char* prefix, Write write) noexcept
{
  const int dim = export_dimension(geom);
  if(!dim || !names_a_file(prefix) || !model_open()) return 1;
  stl_writer writer;
  if(!writer.reserve(prefix)) return 1;
  gmsh_status status;
  export_plan plan;
  const res_T res = plan_export(geom, dim, plan, status);
  return res ? res : write(writer, plan);
}

} // namespace

extern "C" {

BRIX_API res_T brix_stl_export(const brix_geom_T geom, const char* prefix) noexcept
{
  return export_files(geom, prefix, [](stl_writer& writer, const export_plan& plan) -> res_T {
    // Surfaces in increasing tag order, as gmsh writes the surfaces of a group.
    buffer<size_t> order;
    if(!order.resize(plan.written.size())) return 1;
    for(size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.data(), order.data() + order.size(), [&](const size_t a, const size_t b) {
      return plan.written[a] < plan.written[b] || (plan.written[a] == plan.written[b] && a < b);
    });
    return write_file(writer, writer.whole(), plan, order.data(), order.size());
  });
}

BRIX_API res_T brix_stl_export_split(const brix_geom_T geom, const char* prefix) noexcept
{
  return export_files(geom, prefix, [](stl_writer& writer, const export_plan& plan) {
    res_T res = 0;
    for(size_t i = 0; !res && i < plan.written.size(); ++i) res = write_file(writer, writer.split(i), plan, &i, 1);
    return res;
  });
}

} // extern "C"
