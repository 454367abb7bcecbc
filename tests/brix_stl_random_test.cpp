// STL export on random scenes of real gmsh: boxes, cylinders and spheres,
// moved and rotated, fused, cut and fragmented, with cavities, touching and
// coplanar faces and thin slabs. Every file an export writes must be closed
// (each edge used as often each way) and enclose gmsh's own volume of what it
// holds; split files and volumes exported alone must add up to the whole;
// the model must stay as it was.
//
// Each case is one seed: a failure names it, and BRIX_STL_SEED=<seed> runs
// that case alone (BRIX_STL_CASES=<n> runs n cases from the first seed).
#include "brix.h"
#include "brix_handles.h"
#include "gmsh_model.h"
#include "memory_fixture.h"
#include "stl_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using facet = std::array<stl::point, 3>;

// The facet with its corners rotated so that the least comes first: equal
// for the same facet whatever corner a file starts it with.
facet canonical(facet f)
{
  std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
  return f;
}

facet turned(const facet& f)
{
  return canonical({f[0], f[2], f[1]});
}

std::multiset<facet> facets_of(const stl::mesh& m)
{
  std::multiset<facet> all;
  for(const stl::triangle& t : m.triangles) all.insert(canonical(t.vertices));
  return all;
}

// What remains of a set of facets once each facet met both ways is taken out
// with its turned copy: the faces two volumes share cancel.
std::multiset<facet> without_shared(std::multiset<facet> all)
{
  for(auto it = all.begin(); it != all.end();) {
    const auto other = all.find(turned(*it));
    if(other != all.end()) {
      all.erase(other);
      it = all.erase(it);
    } else {
      ++it;
    }
  }
  return all;
}

// One random scene, built through brix from a seed.
class scene {
public:
  explicit scene(const unsigned seed) : random_(seed) {}

  // Builds 2 to 6 solids and combines them; false when brix refused a step
  // (a degenerate boolean, say), which the case then skips.
  bool build()
  {
    const int solids = pick(2, 6);
    std::vector<owned> parts;
    for(int i = 0; i < solids; ++i) {
      owned part = solid();
      if(!part.h) return false;
      parts.push_back(std::move(part));
    }
    // Combine: fold the parts one at a time into the scene, or fragment all.
    owned result(handle_of({}));
    brix_concat(&result.h, parts[0].h);
    const int mode = pick(0, 3);
    for(size_t i = 1; i < parts.size(); ++i) {
      owned next;
      const int op = mode == 3 ? 2 : pick(0, 2);
      res_T res = 0;
      if(op == 0) res = brix_fuse(result.h, parts[i].h, &next.h, 1);
      if(op == 1) res = brix_cut(result.h, parts[i].h, &next.h, 1);
      if(op == 2) res = brix_fragment(result.h, parts[i].h, &next.h, 1);
      if(res != 0) return false;
      result = std::move(next);
    }
    return sa_size(result.h) > 0;
  }

  std::string description;

private:
  int pick(const int lo, const int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  double real(const double lo, const double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
  // Coordinates on a grid of halves half of the time: faces that touch or
  // lie in one plane.
  double coordinate() { return pick(0, 1) ? 0.5 * pick(-3, 3) : real(-1.5, 1.5); }

  owned solid()
  {
    owned s;
    const double at[3] = {coordinate(), coordinate(), coordinate()};
    const int kind = pick(0, 4);
    res_T res = 1;
    if(kind <= 1) {
      // A box, one time in four a thin slab.
      double size[3] = {pick(1, 4) * 0.5, pick(1, 4) * 0.5, pick(1, 4) * 0.5};
      if(pick(0, 3) == 0) size[pick(0, 2)] = 1e-3;
      if(kind == 1) size[0] = real(0.2, 2), size[1] = real(0.2, 2);
      res = brix_addbox(at, size, &s.h);
      description += "box ";
    } else if(kind == 2) {
      const double axis[3] = {real(-1, 1), real(-1, 1), real(0.3, 2)};
      res = brix_addcylinder(at, axis, real(0.2, 1), 2 * std::numbers::pi, &s.h);
      description += "cylinder ";
    } else if(kind == 3) {
      res = brix_addsphere(at, real(0.2, 1.2), &s.h);
      description += "sphere ";
    } else {
      // A small box inside the first solids' reach: cut, it leaves a cavity.
      const double size[3] = {0.25, 0.25, 0.25};
      const double inside[3] = {0.5 * pick(-1, 0), 0.5 * pick(-1, 0), 0.5 * pick(-1, 0)};
      res = brix_addbox(inside, size, &s.h);
      description += "small-box ";
    }
    if(res == 0 && pick(0, 2) == 0) {
      const double origin[3] = {0, 0, 0}, axis[3] = {real(-1, 1), real(-1, 1), real(-1, 1) + 2};
      res = brix_rotate(s.h, origin, axis, real(-3, 3));
      description += "(rotated) ";
    }
    if(res != 0) brix_geom_release(std::exchange(s.h, BRIX_GEOM_NULL));
    return s;
  }

  std::mt19937 random_;
};

// Whether gmsh's volumes partition their region: no surface bounds more
// than two of them and no two share all their surfaces. Booleans on touching
// curved solids can leave a volume twice over in gmsh 4.8's model; the
// volumes' masses then no longer describe their meshes, and the scene is
// not a test of the export.
bool volumes_partition(const std::vector<int>& volumes)
{
  std::map<int, int> bounded;  // surface -> volumes it bounds
  std::set<std::vector<int>> boundaries;
  for(const int v : volumes) {
    int pair[2] = {3, v};
    int* out = nullptr;
    size_t n = 0;
    int ierr = 0;
    gmshModelGetBoundary(pair, 2, &out, &n, 0, 0, 0, &ierr);
    std::vector<int> surfaces;
    for(size_t i = 1; i < n; i += 2) surfaces.push_back(std::abs(out[i]));
    std::free(out);
    std::sort(surfaces.begin(), surfaces.end());
    for(const int s : surfaces) ++bounded[s];
    if(ierr != 0 || !boundaries.insert(surfaces).second) return false;
  }
  for(const auto& [surface, count] : bounded)
    if(count > 2) return false;
  return true;
}

// The model's volumes after meshing, with gmsh's exact volume of each.
std::map<int, double> volumes()
{
  std::map<int, double> masses;
  for(const int v : gmsh_model::entities(3)) {
    int ierr = 0;
    double mass = 0;
    gmshModelOccGetMass(3, v, &mass, &ierr);
    EXPECT_EQ(ierr, 0);
    masses[v] = mass;
  }
  return masses;
}

class BrixStlRandom : public MemoryFixture {
protected:
  void SetUp() override
  {
    char dir[] = "/tmp/brix_stl_random_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string prefix(const std::string& name) const { return (dir_ / name).string(); }
  stl::mesh read(const std::string& file) const { return stl::read((dir_ / file).string()); }

  // One case; its outcome is counted in the fixture.
  void run_case(unsigned seed);

  fs::path dir_;
  int built = 0, skipped = 0, refused = 0;
};

// Closed and consistent where solids may touch along an edge: every edge
// run as many times one way as the other.
bool edges_balanced(const stl::mesh& m)
{
  std::map<std::pair<stl::point, stl::point>, int> runs;  // +1 one way, -1 the other
  for(const stl::triangle& t : m.triangles)
    for(int i = 0; i < 3; ++i) {
      const stl::point &a = t.vertices[i], &b = t.vertices[(i + 1) % 3];
      runs[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
    }
  for(const auto& [edge, balance] : runs)
    if(balance != 0) return false;
  return !runs.empty();
}

// A file that must be closed, each edge used as often each way (once, but
// where two solids touch along it), enclosing volume within the faceting of
// its curved faces.
void expect_closed_with_volume(const stl::mesh& m, const double volume, const double tolerance)
{
  ASSERT_TRUE(m.parsed);
  EXPECT_EQ(m.solids.size(), 1u);
  EXPECT_TRUE(edges_balanced(m)) << "every edge used as often each way";
  EXPECT_NEAR(stl::volume(m), volume, tolerance);
}

void BrixStlRandom::run_case(const unsigned seed)
{
  ASSERT_EQ(brix_init(), 0);
  int ierr = 0;
  gmshOptionSetNumber("General.Verbosity", 0, &ierr);
  scene s(seed);
  const bool made = s.build();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: BRIX_STL_SEED=" + std::to_string(seed) + "): " +
               s.description);
  if(!made || brix_conformal_mesh() != 0) {
    ++skipped;
    EXPECT_EQ(brix_release(), 0);
    return;
  }
  const std::map<int, double> masses = volumes();
  owned all;
  double total = 0, scale = 0;
  for(const auto& [v, mass] : masses) {
    sa_push(all.h, 3), sa_push(all.h, v);
    total += mass;
    scale += std::abs(mass);
  }
  std::vector<int> tags;
  for(const auto& [v, mass] : masses) tags.push_back(v);
  if(masses.empty() || !volumes_partition(tags)) {
    ++skipped;
    EXPECT_EQ(brix_release(), 0);
    return;
  }
  ++built;
  // Inscribed facets of curved faces at 36 per turn: within 2% of the scene.
  const double tolerance = 0.02 * scale + 1e-9;
  const gmsh_model::snapshot before = gmsh_model::take();

  const res_T whole = brix_stl_export(all.h, prefix("whole").c_str());
  const res_T split = brix_stl_export_split(all.h, prefix("face").c_str());
  EXPECT_EQ(whole, split) << "both exports decide alike";
  if(whole == 1) {
    // Undecidable from the mesh (shells touching at a point): refused, no file.
    ++refused;
    EXPECT_TRUE(fs::is_empty(dir_));
  } else {
    ASSERT_EQ(whole, 0);
    const stl::mesh file = read("whole.stl");
    expect_closed_with_volume(file, total, tolerance);
    stl::mesh faces;
    faces.parsed = true;
    for(int i = 0; fs::exists(dir_ / ("face_" + std::to_string(i) + ".stl")); ++i)
      for(const stl::triangle& t : read("face_" + std::to_string(i) + ".stl").triangles) faces.triangles.push_back(t);
    EXPECT_EQ(facets_of(faces), facets_of(file)) << "the split files hold the whole file's facets";

    // Each volume alone: closed, its own volume; together, shared faces cancel.
    std::multiset<facet> alone;
    for(const auto& [v, mass] : masses) {
      SCOPED_TRACE("volume " + std::to_string(v));
      const owned one(handle_of({3, v}));
      const std::string name = "volume" + std::to_string(v);
      ASSERT_EQ(brix_stl_export(one.h, prefix(name).c_str()), 0);
      const stl::mesh m = read(name + ".stl");
      expect_closed_with_volume(m, mass, tolerance);
      const std::multiset<facet> f = facets_of(m);
      alone.insert(f.begin(), f.end());
    }
    EXPECT_EQ(without_shared(alone), facets_of(file)) << "the volumes alone add up to the whole";
  }
  EXPECT_TRUE(gmsh_model::take() == before) << "the model as it was";
  for(const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
  EXPECT_EQ(brix_release(), 0);
}

} // namespace

TEST_F(BrixStlRandom, RandomScenesExportClosedFilesThatAddUp)
{
  const char* one = std::getenv("BRIX_STL_SEED");
  const char* count = std::getenv("BRIX_STL_CASES");
  const unsigned first = one ? static_cast<unsigned>(std::strtoul(one, nullptr, 10)) : 1;
  const unsigned cases = one && !count ? 1 : count ? static_cast<unsigned>(std::strtoul(count, nullptr, 10)) : 200;
  for(unsigned seed = first; seed < first + cases && !HasFatalFailure(); ++seed) run_case(seed);
  std::printf("%d scenes exported, %d refused as undecidable, %d skipped (brix or gmsh refused the scene)\n",
              built, refused, skipped);
  EXPECT_GT(built, static_cast<int>(cases) / 2) << "most scenes must reach the exports";
}
