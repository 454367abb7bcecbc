// The two-materials example on real gmsh, read as a simulation reads it:
// each material's file closed, facing out of that material and enclosing
// its volume; the interface in both files, once each way, and nothing of it
// missing from the interface's own file.
#include "stl_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

namespace fs = std::filesystem;

namespace {


// The example's block is 2 x 2 x 1, the insert stands on its vertical axis
// (x = y = 1) with its top flush with the block's top (z = 1).
constexpr double block_volume = 4;
constexpr double pi = std::numbers::pi;
// brix meshes a circle with at least 36 segments; flat facets with corners
// on the circle lose at most this share of the disc's area.
const double facet_tolerance = 1 - 36 * std::sin(2 * pi / 36) / (2 * pi);

struct scene {
  const char* name;
  double radius, depth, size;
  int threads;
};

std::ostream& operator<<(std::ostream& os, const scene& s) { return os << s.name; }

// A triangle without its orientation: its corners in sorted order.
using corners = std::array<stl::point, 3>;
corners unoriented(const stl::triangle& t)
{
  corners c = t.vertices;
  std::sort(c.begin(), c.end());
  return c;
}

// +1 or -1: the triangle's turn, so that two copies of one triangle compare
// equal when they are wound the same way.
int winding(const stl::triangle& t)
{
  const corners sorted = unoriented(t);
  // Rotate so that the smallest corner comes first; then the order of the
  // other two says which way the triangle turns.
  const auto& v = t.vertices;
  const int first = v[0] == sorted[0] ? 0 : v[1] == sorted[0] ? 1 : 2;
  return v[(first + 1) % 3] == sorted[1] ? 1 : -1;
}

std::map<corners, int> by_corners(const stl::mesh& m)
{
  std::map<corners, int> found;
  for(const stl::triangle& t : m.triangles) found[unoriented(t)] += winding(t);
  return found;
}

class TwoMaterials : public ::testing::TestWithParam<scene> {
protected:
  void SetUp() override
  {
    const scene& s = GetParam();
    char dir[] = "/tmp/two_materials_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    const std::string command = std::string("'") + TWO_MATERIALS + "' '" + dir_.string() + "' --radius " +
                                std::to_string(s.radius) + " --depth " + std::to_string(s.depth) + " --size " +
                                std::to_string(s.size) + " --threads " + std::to_string(s.threads) + " > '" +
                                (dir_ / "output.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    insert_ = stl::read((dir_ / "insert.stl").string());
    block_ = stl::read((dir_ / "block.stl").string());
    interface_ = stl::read((dir_ / "interface.stl").string());
    ASSERT_TRUE(insert_.parsed && block_.parsed && interface_.parsed);
    ASSERT_FALSE(insert_.triangles.empty() || block_.triangles.empty() || interface_.triangles.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  double insert_exact() const { return pi * GetParam().radius * GetParam().radius * GetParam().depth; }

  fs::path dir_;
  stl::mesh insert_, block_, interface_;
};

TEST_P(TwoMaterials, EachMaterialIsClosedOutwardAndEnclosesItsVolume)
{
  const double exact = insert_exact();
  for(const stl::mesh* m : {&insert_, &block_}) {
    EXPECT_TRUE(stl::closed_and_consistent(*m));
    EXPECT_TRUE(stl::normals_follow_winding(*m));
    EXPECT_EQ(m->solids.size(), 1u);
  }
  // Facets inscribed in the insert's curved faces: never more than the
  // exact volume, less by at most the facets' share.
  EXPECT_LE(stl::volume(insert_), exact * (1 + 1e-9));
  EXPECT_GE(stl::volume(insert_), exact * (1 - facet_tolerance));
  // The block is the box less the insert; its error is the insert's.
  EXPECT_NEAR(stl::volume(block_), block_volume - exact, exact * facet_tolerance);
  // One mesh for both sides: the two volumes fill the box exactly.
  EXPECT_NEAR(stl::volume(insert_) + stl::volume(block_), block_volume, 1e-9);
}

TEST_P(TwoMaterials, InterfaceIsInBothFilesOnceEachWay)
{
  const auto insert = by_corners(insert_), block = by_corners(block_), joint = by_corners(interface_);
  ASSERT_EQ(joint.size(), interface_.triangles.size()) << "a triangle of the interface written twice";
  for(const auto& [c, turn] : joint) {
    const auto in_insert = insert.find(c), in_block = block.find(c);
    ASSERT_NE(in_insert, insert.end()) << "an interface triangle is missing from insert.stl";
    ASSERT_NE(in_block, block.end()) << "an interface triangle is missing from block.stl";
    EXPECT_EQ(in_insert->second, -in_block->second) << "an interface triangle faces the same way in both files";
  }
  // Every triangle the two materials share belongs to the interface's file.
  size_t shared = 0;
  for(const auto& [c, turn] : insert) shared += block.count(c);
  EXPECT_EQ(shared, joint.size()) << "the interface's file lacks triangles the materials share";
}

TEST_P(TwoMaterials, InterfaceIsTheInsertsSidesAndBottom)
{
  const scene& s = GetParam();
  const double bottom = 1 - s.depth;
  double area = 0;
  for(const stl::triangle& t : interface_.triangles) {
    area += stl::area(t);
    for(const stl::point& v : t.vertices) {
      const double from_axis = std::hypot(v[0] - 1, v[1] - 1);
      EXPECT_TRUE(std::abs(from_axis - s.radius) < 1e-6 || std::abs(v[2] - bottom) < 1e-9)
        << "vertex off the interface: " << v[0] << " " << v[1] << " " << v[2];
    }
  }
  const double exact = 2 * pi * s.radius * s.depth + pi * s.radius * s.radius;
  EXPECT_LE(area, exact * (1 + 1e-9));
  EXPECT_GE(area, exact * (1 - facet_tolerance));
}

const scene scenes[] = {
  {"Default", 0.5, 0.6, 0.1, 1},
  {"ThinDeepInsert", 0.25, 0.9, 0.05, 1},
  {"WideShallowInsertTwoThreads", 0.9, 0.2, 0.2, 2},
};
INSTANTIATE_TEST_SUITE_P(Scenes, TwoMaterials, ::testing::ValuesIn(scenes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
