// orient_volume on plain triangle lists: which surfaces of a volume's
// boundary must be turned, decided from the mesh's topology and its shells'
// volumes, and what it refuses.
#include "brix_internal.h"
#include "link_seams.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using brix_internal::facet_mesh;
using brix_internal::orient_volume;
using brix_internal::orientation_failure;

namespace {

using point = std::array<double, 3>;
using facet = std::array<size_t, 3>;

// A mesh as a test writes it: node tags with their coordinates, surfaces of
// facets; flattened into a facet_mesh as the export hands it over.
struct scene {
  std::map<size_t, point> where;
  std::vector<std::vector<facet>> surfaces;

  size_t add_surface(std::vector<facet> facets)
  {
    surfaces.push_back(std::move(facets));
    return surfaces.size() - 1;
  }
  void turn(size_t s)
  {
    for(facet& f : surfaces[s]) std::swap(f[1], f[2]);
  }

  struct flat {
    std::vector<size_t> nodes;
    std::vector<double> points;
    std::vector<size_t> first{0};
    facet_mesh mesh() const { return {nodes.data(), points.data(), first.data(), first.size() - 1}; }
  };
  flat flatten() const
  {
    flat out;
    for(const auto& surface : surfaces) {
      for(const facet& f : surface)
        for(const size_t tag : f) {
          out.nodes.push_back(tag);
          const point& p = where.at(tag);
          out.points.insert(out.points.end(), p.begin(), p.end());
        }
      out.first.push_back(out.nodes.size() / 3);
    }
    return out;
  }
};

// The box [low, high] with each side cut into m x m quadrangles, each split
// into two triangles as the export splits gmsh's quadrangles; nodes on the
// box's edges are shared by the sides that meet there, as gmsh's are. Six
// surfaces facing out (x low, x high, y low, y high, z low, z high); node
// tags first_tag, first_tag + stride, ... Returns the index of the first surface.
size_t add_box(scene& sc, point low, point high, int m = 1, size_t first_tag = 1, size_t stride = 1)
{
  const auto tag = [&](int i, int j, int k) { return first_tag + stride * (i + (m + 1) * (j + (m + 1) * size_t(k))); };
  for(int i = 0; i <= m; ++i)
    for(int j = 0; j <= m; ++j)
      for(int k = 0; k <= m; ++k) {
        const int ijk[3] = {i, j, k};
        point p;
        for(int d = 0; d < 3; ++d) p[d] = ijk[d] == m ? high[d] : low[d] + (high[d] - low[d]) * ijk[d] / m;
        sc.where[tag(i, j, k)] = p;
      }
  const size_t first_surface = sc.surfaces.size();
  for(int axis = 0; axis < 3; ++axis)
    for(int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;  // u x v is +axis
      const auto node = [&](int a, int b) {
        int ijk[3];
        ijk[axis] = side * m;
        ijk[u] = a;
        ijk[v] = b;
        return tag(ijk[0], ijk[1], ijk[2]);
      };
      std::vector<facet> facets;
      for(int a = 0; a < m; ++a)
        for(int b = 0; b < m; ++b) {
          const size_t q[4] = {node(a, b), node(a + 1, b), node(a + 1, b + 1), node(a, b + 1)};
          facets.push_back({q[0], q[1], q[2]});
          facets.push_back({q[0], q[2], q[3]});
        }
      const size_t s = sc.add_surface(std::move(facets));
      if(side == 0) sc.turn(s);  // the low side faces -axis
    }
  return first_surface;
}

// The tetrahedron with corners corner and corner + size along each axis, one
// surface facing out; node tags first_tag + stride * (0 to 3).
size_t add_tetrahedron(scene& sc, point corner, double size, size_t first_tag, size_t stride = 1)
{
  size_t t[4];
  for(int i = 0; i < 4; ++i) {
    t[i] = first_tag + stride * i;
    point p = corner;
    if(i > 0) p[i - 1] += size;
    sc.where[t[i]] = p;
  }
  return sc.add_surface({{t[0], t[2], t[1]}, {t[0], t[1], t[3]}, {t[0], t[3], t[2]}, {t[1], t[2], t[3]}});
}

// A box of 10 holding eight tetrahedral cavities (surfaces 6 to 13), each
// facing out of itself: as many nodes as facets, more than a closed mesh's usual.
scene box_with_eight_cavities(size_t stride)
{
  scene sc;
  add_box(sc, {0, 0, 0}, {10, 10, 10}, 1, 1, stride);
  for(int c = 0; c < 8; ++c)
    add_tetrahedron(sc, {1.0 + 4 * (c & 1), 1.0 + 2 * (c & 2), 1.0 + (c & 4)}, 1, 1 + stride * (20 + 4 * c), stride);
  return sc;
}
const std::vector<bool> eight_cavities_turned = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};

// Turns every point of sc about the axis (1, 2, 3) through centre.
void rotate(scene& sc, point centre, double angle)
{
  const double n = std::sqrt(14.0), x = 1 / n, y = 2 / n, z = 3 / n;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                          {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                          {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  for(auto& [tag, p] : sc.where) {
    const point d = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    for(int i = 0; i < 3; ++i) p[i] = centre[i] + r[i][0] * d[0] + r[i][1] * d[1] + r[i][2] * d[2];
  }
}

std::vector<size_t> range(size_t first, size_t count)
{
  std::vector<size_t> out(count);
  std::iota(out.begin(), out.end(), first);
  return out;
}

struct outcome {
  orientation_failure failure;
  std::vector<bool> turn;
};

// orient_volume on the surfaces listed; turn starts all true, so a refusal
// that wrote into it shows.
outcome orient(const scene& sc, const std::vector<size_t>& surfaces)
{
  const scene::flat flat = sc.flatten();
  std::unique_ptr<bool[]> turn(new bool[surfaces.size() + 1]);
  std::fill(turn.get(), turn.get() + surfaces.size() + 1, true);
  const orientation_failure failure = orient_volume(flat.mesh(), surfaces.data(), surfaces.size(), turn.get());
  return {failure, std::vector<bool>(turn.get(), turn.get() + surfaces.size())};
}

// Surfaces whose bit is set in mask, among six from first.
std::vector<bool> bits(unsigned mask)
{
  std::vector<bool> out;
  for(int k = 0; k < 6; ++k) out.push_back((mask >> k) & 1);
  return out;
}

// Six times the signed volume of the listed surfaces written with turn, from
// the origin in long double: the test's own check that the answer faces out.
long double volume6(const scene& sc, const std::vector<size_t>& surfaces, const std::vector<bool>& turn)
{
  long double sum = 0;
  for(size_t k = 0; k < surfaces.size(); ++k)
    for(const facet& f : sc.surfaces[surfaces[k]]) {
      const point& a = sc.where.at(f[0]);
      const point& b = sc.where.at(turn[k] ? f[2] : f[1]);
      const point& c = sc.where.at(turn[k] ? f[1] : f[2]);
      sum += (long double)a[0] * ((long double)b[1] * c[2] - (long double)b[2] * c[1])
           + (long double)a[1] * ((long double)b[2] * c[0] - (long double)b[0] * c[2])
           + (long double)a[2] * ((long double)b[0] * c[1] - (long double)b[1] * c[0]);
    }
  return sum;
}

class OrientVolume : public MemoryFixture {};

// Turns the sides in turned (one bit each) of the box that is surfaces 0 to
// 5 of sc, and checks that exactly those come back to be turned.
void expect_turned_back(scene sc, unsigned turned)
{
  for(int k = 0; k < 6; ++k)
    if((turned >> k) & 1) sc.turn(k);
  const outcome out = orient(sc, range(0, 6));
  ASSERT_EQ(out.failure, orientation_failure::none);
  EXPECT_EQ(out.turn, bits(turned));
}

// ---- One shell ----

struct cube_case {
  unsigned turned;  // sides turned before the call, one bit each
  int m;            // quadrangles per side's edge
  bool reversed;    // surfaces listed last to first
  size_t stride = 1;  // between node tags: far apart, they are numbered through the hash table
};

TEST_F(OrientVolume, CubeTurnsBackExactlyTheSidesFacingIn)
{
  const cube_case cases[] = {
    {0x00, 1, false}, {0x01, 1, false}, {0x20, 1, false}, {0x15, 1, false}, {0x3f, 1, false},
    {0x0a, 1, true},  {0x00, 3, false}, {0x33, 3, false}, {0x3e, 4, true},  {0x3f, 2, true},
    {0x00, 1, false, 1000003}, {0x2d, 3, true, 1000003}, {0x3f, 2, false, size_t(1) << 40},
  };
  for(const cube_case& c : cases) {
    SCOPED_TRACE("turned " + std::to_string(c.turned) + ", m " + std::to_string(c.m) + (c.reversed ? ", reversed" : "")
                 + ", stride " + std::to_string(c.stride));
    scene sc;
    // A stray open surface first in the mesh: read, it would be an open edge.
    sc.where[1000] = {5, 5, 5};
    sc.where[1001] = {6, 5, 5};
    sc.where[1002] = {5, 6, 5};
    sc.add_surface({{1000, 1001, 1002}});
    const size_t first = add_box(sc, {0, 0, 0}, {1, 1, 1}, c.m, 1, c.stride);
    for(int k = 0; k < 6; ++k)
      if((c.turned >> k) & 1) sc.turn(first + k);
    std::vector<size_t> surfaces = range(first, 6);
    std::vector<bool> expected = bits(c.turned);
    if(c.reversed) {
      std::reverse(surfaces.begin(), surfaces.end());
      std::reverse(expected.begin(), expected.end());
    }
    const outcome out = orient(sc, surfaces);
    ASSERT_EQ(out.failure, orientation_failure::none);
    EXPECT_EQ(out.turn, expected);
    EXPECT_NEAR(double(volume6(sc, surfaces, out.turn)), 6.0, 1e-12);
  }
}

// A shell 1e-5 thin far from the origin is decided as surely as a unit cube:
// the volume is taken from a point of the shell, in long double, against a
// bound of its rounding rather than a margin of the coordinates' size.
TEST_F(OrientVolume, ThinShellFarFromTheOriginIsDecided)
{
  struct thin_case {
    const char* name;
    point low, high;
    double angle;  // about (1, 2, 3) through low
  };
  const thin_case cases[] = {
    {"slab 1 x 1 x 1e-5 at 1e4", {1e4, 1e4, 1e4}, {1e4 + 1, 1e4 + 1, 1e4 + 1e-5}, 0},
    {"slab 1 x 1 x 1e-5 at 1e4, turned", {1e4, 1e4, 1e4}, {1e4 + 1, 1e4 + 1, 1e4 + 1e-5}, 0.7},
    {"plate 1e4 x 1e4 x 1e-5 at 1e4, turned", {1e4, 1e4, 1e4}, {2e4, 2e4, 1e4 + 1e-5}, 1.1},
    {"needle 1e-5 x 1e-5 x 1e4 at -1e4", {-1e4, -1e4, -1e4}, {-1e4 + 1e-5, -1e4 + 1e-5, 0}, 0.3},
  };
  for(const thin_case& c : cases)
    for(const unsigned turned : {0x00u, 0x16u, 0x29u}) {
      SCOPED_TRACE(std::string(c.name) + ", turned " + std::to_string(turned));
      scene sc;
      add_box(sc, c.low, c.high, 2);
      if(c.angle != 0) rotate(sc, c.low, c.angle);
      expect_turned_back(sc, turned);
    }
}

// A zero-area facet has edges like any other: it neither decides nor spoils
// the shell's orientation. A facet naming a node twice has no side at all and
// is left out.
TEST_F(OrientVolume, ZeroAreaFacetsAreDecidedWithTheirSurface)
{
  // The cube's z high side is a, b, c, d (counterclockwise seen from above);
  // e on its diagonal a-c: (a b c), the sliver (a c e), (c d e), (e d a).
  const auto build = [](scene& sc, bool repeated_node) {
    add_box(sc, {0, 0, 0}, {1, 1, 1});
    const size_t a = 5, b = 6, c = 8, d = 7, e = 100;  // tags of add_box's m = 1 lattice at z = 1
    sc.where[e] = {0.5, 0.5, 1};
    sc.surfaces[5] = {{a, b, c}, {a, c, e}, {c, d, e}, {e, d, a}};
    if(repeated_node) sc.surfaces[5].push_back({a, a, c});
  };
  for(const bool repeated_node : {false, true})
    for(const unsigned turned : {0x00u, 0x20u, 0x1fu, 0x3fu}) {
      SCOPED_TRACE(std::string(repeated_node ? "with" : "without") + " a repeated node, turned " + std::to_string(turned));
      scene sc;
      build(sc, repeated_node);
      expect_turned_back(sc, turned);
    }
}

TEST_F(OrientVolume, LargeTurnedMeshIsDecided)
{
  scene sc;
  add_box(sc, {-3e3, 1e3, 2e3}, {4e3, 1e3 + 1e-3, 9e3}, 60);  // 43,200 facets
  rotate(sc, {0, 0, 0}, 2.0);
  expect_turned_back(sc, 0x12);
}

// ---- Cavities ----

struct cavity_case {
  const char* name;
  point low, high;              // the outer box
  point cavity_low, cavity_high;
  unsigned outer_turned, cavity_turned;
  bool cavity_first;  // the cavity's surfaces first in the mesh and in the list
};

// The shell enclosing most faces out, every other one into the volume,
// whichever comes first.
TEST_F(OrientVolume, CavityFacesIntoTheVolume)
{
  const cavity_case cases[] = {
    {"cube in cube", {0, 0, 0}, {3, 3, 3}, {1, 1, 1}, {2, 2, 2}, 0x00, 0x00, false},
    {"cube in cube, cavity first", {0, 0, 0}, {3, 3, 3}, {1, 1, 1}, {2, 2, 2}, 0x00, 0x00, true},
    {"cube in cube, turned", {0, 0, 0}, {3, 3, 3}, {1, 1, 1}, {2, 2, 2}, 0x3f, 0x3f, false},
    {"cube in cube, some turned, cavity first", {0, 0, 0}, {3, 3, 3}, {1, 1, 1}, {2, 2, 2}, 0x05, 0x30, true},
    {"thin wall", {0, 0, 0}, {1, 1, 1}, {1e-5, 1e-5, 1e-5}, {1 - 1e-5, 1 - 1e-5, 1 - 1e-5}, 0x09, 0x06, true},
    {"slot 1e-5 wide in a block of 1e4", {0, 0, 0}, {1e4, 1e4, 1e4}, {4e3, 4e3, 5e3}, {6e3, 6e3, 5e3 + 1e-5}, 0x00, 0x00, false},
    {"slot 1e-5 wide in a block of 1e4, turned", {0, 0, 0}, {1e4, 1e4, 1e4}, {4e3, 4e3, 5e3}, {6e3, 6e3, 5e3 + 1e-5}, 0x21, 0x3f, true},
  };
  for(const cavity_case& c : cases) {
    SCOPED_TRACE(c.name);
    scene sc;
    size_t outer, cavity;
    if(c.cavity_first) {
      cavity = add_box(sc, c.cavity_low, c.cavity_high, 2, 1000);
      outer = add_box(sc, c.low, c.high, 1, 1);
    } else {
      outer = add_box(sc, c.low, c.high, 1, 1);
      cavity = add_box(sc, c.cavity_low, c.cavity_high, 2, 1000);
    }
    for(int k = 0; k < 6; ++k) {
      if((c.outer_turned >> k) & 1) sc.turn(outer + k);
      if((c.cavity_turned >> k) & 1) sc.turn(cavity + k);
    }
    const std::vector<size_t> surfaces = range(0, 12);
    const outcome out = orient(sc, surfaces);
    ASSERT_EQ(out.failure, orientation_failure::none);
    // Outer sides come back turned when they were; the cavity's, built facing
    // out of it, when they were not.
    std::vector<bool> expected_outer = bits(c.outer_turned), expected_cavity = bits(~c.cavity_turned);
    const std::vector<bool> got_outer(out.turn.begin() + outer, out.turn.begin() + outer + 6);
    const std::vector<bool> got_cavity(out.turn.begin() + cavity, out.turn.begin() + cavity + 6);
    EXPECT_EQ(got_outer, expected_outer);
    EXPECT_EQ(got_cavity, expected_cavity);
    EXPECT_GT(volume6(sc, surfaces, out.turn), 0);
  }
}

TEST_F(OrientVolume, EveryCavityFacesIntoTheVolume)
{
  for(const size_t stride : {size_t(1), size_t(1000003)}) {
    SCOPED_TRACE("stride " + std::to_string(stride));
    const scene sc = box_with_eight_cavities(stride);
    const std::vector<size_t> surfaces = range(0, 14);
    const outcome out = orient(sc, surfaces);
    ASSERT_EQ(out.failure, orientation_failure::none);
    EXPECT_EQ(out.turn, eight_cavities_turned);
    EXPECT_NEAR(double(volume6(sc, surfaces, out.turn)), 6 * (1000 - 8.0 / 6), 1e-9);
  }
}

// ---- Refusals ----

// The real projective plane in six nodes and ten triangles: every edge used
// twice, yet no choice of sides makes every pair run its edge opposite ways.
const facet projective_plane[10] = {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 6}, {1, 6, 2},
                                    {2, 3, 5}, {3, 4, 6}, {4, 5, 2}, {5, 6, 3}, {6, 2, 4}};

struct refusal_case {
  const char* name;
  void (*build)(scene&, std::vector<size_t>& surfaces);
  orientation_failure failure;
};

const refusal_case refusals[] = {
  {"a facet missing", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1}, 2);
     sc.surfaces[3].pop_back();
     s = range(0, 6);
   }, orientation_failure::open_edge},
  {"a side missing", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1});
     s = {0, 1, 2, 3, 4};
   }, orientation_failure::open_edge},
  {"a fin on an edge", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1});
     sc.where[50] = {2, 2, 0.5};
     sc.add_surface({{1, 2, 50}});  // on the box's edge from (0,0,0) to (1,0,0)
     s = range(0, 7);
   }, orientation_failure::open_edge},
  {"two boxes sharing an edge: four facets", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1}, 1, 1);
     add_box(sc, {1, 1, 0}, {2, 2, 1}, 1, 100);
     // The second box's edge x = y = 1 takes the first one's nodes.
     for(auto& surface : sc.surfaces)
       for(facet& f : surface)
         for(size_t& n : f) {
           if(n == 100) n = 4;  // (1,1,0)
           if(n == 104) n = 8;  // (1,1,1)
         }
     s = range(0, 12);
   }, orientation_failure::open_edge},
  {"a surface listed twice", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1});
     s = {0, 1, 2, 3, 4, 5, 5};
   }, orientation_failure::open_edge},
  {"a facet turned inside a surface", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1}, 2);
     std::swap(sc.surfaces[4][3][1], sc.surfaces[4][3][2]);
     s = range(0, 6);
   }, orientation_failure::facets_disagree},
  {"a one-sided surface", [](scene& sc, std::vector<size_t>& s) {
     for(size_t n = 1; n <= 6; ++n) sc.where[n] = {double(n % 2), double(n % 3), double(n * n % 5)};
     sc.add_surface(std::vector<facet>(std::begin(projective_plane), std::end(projective_plane)));
     s = {0};
   }, orientation_failure::facets_disagree},
  {"a one-sided shell of one-facet surfaces", [](scene& sc, std::vector<size_t>& s) {
     for(size_t n = 1; n <= 6; ++n) sc.where[n] = {double(n % 2), double(n % 3), double(n * n % 5)};
     for(const facet& f : projective_plane) sc.add_surface({f});
     s = range(0, 10);
   }, orientation_failure::facets_disagree},
  {"a surface in two shells that want it turned both ways", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {3, 3, 3}, 1, 1);
     add_box(sc, {1, 1, 1}, {2, 2, 2}, 1, 100);
     // The outer box's top and the cavity's top as one surface, both facing up.
     sc.surfaces[5].insert(sc.surfaces[5].end(), sc.surfaces[11].begin(), sc.surfaces[11].end());
     s = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
   }, orientation_failure::facets_disagree},
  {"a sheet and its twin: the inner edges used four times", [](scene& sc, std::vector<size_t>& s) {
     sc.where = {{1, {0, 0, 0}}, {2, {1, 0, 0}}, {3, {1, 1, 0}}, {4, {0, 1, 0}}};
     sc.add_surface({{1, 2, 3}, {1, 3, 4}});
     sc.add_surface({{1, 3, 2}, {1, 4, 3}});
     s = {0, 1};
   }, orientation_failure::open_edge},
  {"a flat pillow", [](scene& sc, std::vector<size_t>& s) {
     sc.where = {{1, {0, 0, 0}}, {2, {1, 0, 0}}, {3, {1, 1, 0}}, {4, {0, 1, 0}}};
     sc.add_surface({{1, 2, 3}, {1, 3, 4}});
     sc.add_surface({{2, 1, 4}, {2, 4, 3}});  // the other diagonal
     s = {0, 1};
   }, orientation_failure::zero_volume},
  {"a flat pillow, slanted, far from the origin", [](scene& sc, std::vector<size_t>& s) {
     // On the plane z = 3x exactly (x with 50 significant bits, so 3x is a
     // double), with coordinates whose products round: the facets' terms do
     // not cancel to the last bit, only within their rounding, summed over
     // 20,000 facets. One side a grid, the other a fan from a node inside.
     const int m = 100;
     const auto on_plane = [](double x, double y) -> point {
       x = std::ldexp(std::round(std::ldexp(x, 36)), -36);
       return {x, y, 3 * x};
     };
     const auto tag = [](int i, int j) { return size_t(1 + i + (m + 1) * j); };
     for(int i = 0; i <= m; ++i)  // spaced unevenly, so that no two facets' terms cancel exactly
       for(int j = 0; j <= m; ++j)
         sc.where[tag(i, j)] = on_plane(1e4 + 0.1 + 1e4 * i * i / (m * m), -1e4 + 0.3 + 4e4 * std::sqrt(double(j) / m));
     const size_t centre = 100000;
     sc.where[centre] = on_plane(1.3e4 + 0.7, 1.1e4 + 0.9);
     std::vector<facet> grid, fan;
     for(int i = 0; i < m; ++i)
       for(int j = 0; j < m; ++j) {
         grid.push_back({tag(i, j), tag(i + 1, j), tag(i + 1, j + 1)});
         grid.push_back({tag(i, j), tag(i + 1, j + 1), tag(i, j + 1)});
       }
     std::vector<size_t> rim;  // counterclockwise, as the grid runs it
     for(int i = 0; i < m; ++i) rim.push_back(tag(i, 0));
     for(int j = 0; j < m; ++j) rim.push_back(tag(m, j));
     for(int i = m; i > 0; --i) rim.push_back(tag(i, m));
     for(int j = m; j > 0; --j) rim.push_back(tag(0, j));
     for(size_t k = 0; k < rim.size(); ++k) fan.push_back({centre, rim[(k + 1) % rim.size()], rim[k]});
     sc.add_surface(std::move(grid));
     sc.add_surface(std::move(fan));
     s = {0, 1};
   }, orientation_failure::zero_volume},
  {"a box and a flat sheet", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1});
     sc.where[20] = {5, 0, 0};
     sc.where[21] = {6, 0, 0};
     sc.where[22] = {5, 1, 0};
     sc.add_surface({{20, 21, 22}, {20, 22, 21}});
     s = range(0, 7);
   }, orientation_failure::zero_volume},
  {"two equal boxes apart: no shell encloses the other", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1}, 1, 1);
     add_box(sc, {5, 0, 0}, {6, 1, 1}, 1, 100);
     s = range(0, 12);
   }, orientation_failure::zero_volume},
  {"two boxes sharing a corner node", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1}, 1, 1);
     add_box(sc, {1, 1, 1}, {3, 3, 3}, 1, 100);
     for(auto& surface : sc.surfaces)
       for(facet& f : surface)
         for(size_t& n : f)
           if(n == 100) n = 8;  // (1,1,1)
     s = range(0, 12);
   }, orientation_failure::shells_touch},
  {"a cavity touching the outer shell at a node", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {10, 10, 10}, 1, 1);
     add_tetrahedron(sc, {0, 0, 0}, 1, 100);  // its corner (0,0,0) is the box's node 1
     sc.surfaces[6] = {{1, 102, 101}, {1, 101, 103}, {1, 103, 102}, {101, 102, 103}};
     for(int i = 1; i <= 3; ++i) sc.where[100 + i] = {1.0 + (i == 1), 1.0 + (i == 2), 1.0 + (i == 3)};
     s = range(0, 7);
   }, orientation_failure::shells_touch},
  {"no surfaces", [](scene&, std::vector<size_t>& s) { s = {}; }, orientation_failure::zero_volume},
  {"only facets naming a node twice", [](scene& sc, std::vector<size_t>& s) {
     sc.where = {{1, {0, 0, 0}}, {2, {1, 0, 0}}};
     sc.add_surface({{1, 1, 2}, {2, 1, 2}});
     s = {0};
   }, orientation_failure::zero_volume},
  {"a coordinate not a number", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1});
     sc.where[8][2] = NAN;
     s = range(0, 6);
   }, orientation_failure::zero_volume},
  {"a coordinate infinite", [](scene& sc, std::vector<size_t>& s) {
     add_box(sc, {0, 0, 0}, {1, 1, 1});
     sc.where[8][0] = HUGE_VAL;
     s = range(0, 6);
   }, orientation_failure::zero_volume},
};

TEST_F(OrientVolume, RefusesWhatCannotBeDecided)
{
  for(const refusal_case& c : refusals) {
    SCOPED_TRACE(c.name);
    scene sc;
    std::vector<size_t> surfaces;
    c.build(sc, surfaces);
    const outcome out = orient(sc, surfaces);
    EXPECT_EQ(out.failure, c.failure);
    EXPECT_EQ(out.turn, std::vector<bool>(surfaces.size(), true)) << "turn written on a refusal";
  }
}

// ---- Memory ----

// Fails the n-th working allocation for n = 1, 2, ... until the call gets
// through: each failure is no_memory, leaves turn alone and leaks nothing.
int allocations_left = -1;

// Tags in order take the array, tags far apart the hash table, which grows
// here (as many nodes as facets).
TEST_F(OrientVolume, EveryRefusedAllocationIsNoMemory)
{
  for(const size_t stride : {size_t(1), size_t(1000003)}) {
    const scene sc = box_with_eight_cavities(stride);
    const std::vector<size_t> surfaces = range(0, 14);
    int refused = 0;
    for(int n = 0;; ++n) {
      SCOPED_TRACE("stride " + std::to_string(stride) + ", allocation " + std::to_string(n) + " refused");
      const size_t memory = mem_allocated_size();
      allocations_left = n;
      mem_alloc_seam.set_gate([] { return allocations_left-- != 0; });
      const outcome out = orient(sc, surfaces);
      mem_alloc_seam.set_gate(nullptr);
      EXPECT_EQ(mem_allocated_size(), memory);
      if(out.failure == orientation_failure::none) {
        EXPECT_EQ(out.turn, eight_cavities_turned);
        break;
      }
      ASSERT_EQ(out.failure, orientation_failure::no_memory);
      EXPECT_EQ(out.turn, std::vector<bool>(surfaces.size(), true));
      ++refused;
      ASSERT_LT(n, 100) << "never got through";
    }
    EXPECT_GT(refused, 0) << "the working buffers do not come from mem_alloc";
  }
}

} // namespace
