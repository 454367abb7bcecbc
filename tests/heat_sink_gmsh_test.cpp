// The heat-sink example on real gmsh: its STL file closed, facing out and
// enclosing the volume the program's formulas give.
#include "stl_mesh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(HeatSinkExample, WritesOneClosedOutwardSolidOfItsVolume)
{
  char dir[] = "/tmp/heat_sink_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  FILE* out = popen((std::string(HEAT_SINK) + " '" + dir + "' --height 1.5 2>&1").c_str(), "r");
  ASSERT_NE(out, nullptr);
  double exact = 0;
  char line[512];
  while(std::fgets(line, sizeof line, out)) std::sscanf(line, "volume: %*f, by the formulas %lf", &exact);
  ASSERT_EQ(pclose(out), 0);
  ASSERT_GT(exact, 0) << "the program prints its formulas' volume";

  const stl::mesh m = stl::read(std::string(dir) + "/heat_sink.stl");
  ASSERT_TRUE(m.parsed);
  EXPECT_EQ(m.solids.size(), 1u);
  EXPECT_TRUE(stl::closed_and_consistent(m)) << "every edge joins exactly two triangles, wound alike";
  EXPECT_TRUE(stl::normals_follow_winding(m));
  // Flat facets on the boss and the holes' curved faces: within half a percent.
  EXPECT_NEAR(stl::volume(m), exact, exact * 0.005) << "positive: the facets face out";
  fs::remove_all(dir);
}
