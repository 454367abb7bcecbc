// Which polygons gmsh can make a face of and sweep, decided on plain lists
// of corners: no gmsh.
#include "brix_internal.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using brix_internal::polygon_face;
using brix_internal::revolvable;

namespace {

// Full turns in the revolution rows are written as 2 * pi, so a small value added to it lands just
// past a full turn.
constexpr double pi = 3.141592653589793;
// A quiet NaN is placed in a coordinate, an angle or an axis component to check that each of these
// inputs is refused rather than carried into a result.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

} // namespace

// polygon_face reads count corners as flat x, y, z triples and reports whether they make a face,
// writing the unit normal only when they do.
TEST(Polygon, FacesAreSimpleNonDegeneratePolygons)
{
  // In the plane z = 0 unless said otherwise.
  struct row {
    const char* what;
    std::vector<double> points;
    bool face;
  };
  // The rows set the limits: coordinates of 1e5 pass and 2e5 fail, an edge of 9e-6 fails, and a
  // triangle with area below 1e-10 fails. Touching, crossing or folded-back edges also fail, but a
  // straight corner between collinear edges passes.
  const row rows[] = {
    {"square", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, true},
    {"L-shape", {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0}, true},
    {"a straight corner", {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0}, true},
    {"triangle in the plane x = 5", {5, 0, 0, 5, 1, 0, 5, 0, 1}, true},
    {"a concave arrow", {0, 0, 0, 4, 2, 0, 0, 4, 0, 1, 2, 0}, true},
    {"corners at 1e5", {-1e5, -1e5, 0, 1e5, -1e5, 0, 0, 1e5, 0}, true},
    {"no corner", {}, false},
    {"two points", {0, 0, 0, 1, 0, 0}, false},
    {"repeated corner", {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0}, false},
    {"first corner repeated at the end", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, false},
    {"edge of 9e-6", {0, 0, 0, 1, 0, 0, 1, 1, 0, 1 - 9e-6, 1, 0, 0, 1, 0}, false},
    {"collinear corners", {0, 0, 0, 1, 0, 0, 2, 0, 0}, false},
    {"area below 1e-10", {0, 0, 0, 1, 0, 0, 1, 1e-10, 0}, false},
    {"crossing edges", {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0}, false},
    {"a corner touching an edge", {0, 0, 0, 2, 0, 0, 2, 2, 0, 1, 0, 0, 0, 2, 0}, false},
    {"folding back onto an edge", {0, 0, 0, 2, 0, 0, 1, 0, 0, 1, 1, 0}, false},
    {"folding back past its start", {1, 0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 0}, false},
    {"coordinate beyond 1e5", {0, 0, 0, 2e5, 0, 0, 0, 1, 0}, false},
    {"NaN corner", {0, 0, 0, 1, 0, not_a_number, 0, 1, 0}, false},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every component of a unit normal lies within [-1, 1], so a 7 still in place shows that
    // nothing was written.
    double normal[3] = {7, 7, 7};
    // The empty row passes an explicit nullptr with a count of 0, so the test does not depend on
    // what data() returns for an empty vector.
    EXPECT_EQ(polygon_face(r.points.empty() ? nullptr : r.points.data(), r.points.size() / 3, normal), r.face);
    if(!r.face) {
      EXPECT_EQ(normal[0], 7) << "written only on success";
    }
  }
}

// Row three traced: edges (1,0,0) then (0,0,1) give the cross product (0,-1,0). Row four: (0,3,0)
// crossed with (0,-3,2) gives (6,0,0), which is normalised to (1,0,0).
TEST(Polygon, TheNormalFollowsTheRightHandRule)
{
  struct row {
    std::vector<double> points;
    double normal[3];
  };
  const row rows[] = {
    {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1}},
    {{0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, {0, 0, -1}},
    {{1, 0, 0, 2, 0, 0, 2, 0, 1, 1, 0, 1}, {0, -1, 0}},
    {{5, 0, 0, 5, 3, 0, 5, 0, 2}, {1, 0, 0}},
  };
  for(const row& r : rows) {
    double normal[3];
    ASSERT_TRUE(polygon_face(r.points.data(), r.points.size() / 3, normal));
    // The 1e-15 tolerance only holds for axis-aligned normals that come out exact after
    // normalising.
    for(int i = 0; i < 3; ++i) EXPECT_NEAR(normal[i], r.normal[i], 1e-15) << i;
  }
}

// revolvable takes the corners, the normal from polygon_face, a point on the axis, the axis
// direction and an angle. The ASSERT makes sure it only ever sees valid faces.
TEST(Polygon, RevolutionsNeedAnAxisInThePlaneBesideThePolygon)
{
  // Profiles in the plane y = 0 (normal -y), about the z axis through the
  // origin unless said otherwise.
  const std::vector<double> square = {1, 0, 0, 2, 0, 0, 2, 0, 1, 1, 0, 1};
  struct row {
    const char* what;
    std::vector<double> points;
    double point[3];
    double axis[3];
    double angle;
    bool accepted;
  };
  // The rows show what is accepted. The angle may be anything in magnitude up to a full turn but
  // not 0. The axis may have any length from 1e-5 upward and either sign. It must lie in the
  // profile's plane, and the profile must stay on one side of it. An edge lying on the axis is
  // allowed, but a lone corner on it, or a corner within 5e-6 of it, is refused.
  const row rows[] = {
    {"square off the axis, a full turn", square, {0, 0, 0}, {0, 0, 1}, 2 * pi, true},
    {"the other way", square, {0, 0, 0}, {0, 0, 1}, -2 * pi, true},
    {"a quarter turn", square, {0, 0, 0}, {0, 0, 1}, pi / 2, true},
    {"about an axis of length 9", square, {0, 0, -4}, {0, 0, 9}, 1, true},
    {"about the axis x = 3", square, {3, 0, 0}, {0, 0, -1}, 1, true},
    {"an edge along the axis", {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, {0, 0, 0}, {0, 0, 1}, 2 * pi, true},
    {"on the axis' other side", {0, 0, 0, 0, 0, 1, -1, 0, 1, -1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1, true},
    {"a corner 1e-5 from the axis", {1e-5, 0, 0, 1, 0, 0, 1, 0, 1, 1e-5, 0, 1}, {0, 0, 0}, {0, 0, 1}, 1, true},
    {"angle 0", square, {0, 0, 0}, {0, 0, 1}, 0, false},
    {"beyond a full turn", square, {0, 0, 0}, {0, 0, 1}, 2 * pi + 1e-9, false},
    {"NaN angle", square, {0, 0, 0}, {0, 0, 1}, not_a_number, false},
    {"zero axis", square, {0, 0, 0}, {0, 0, 0}, 1, false},
    {"axis of 9e-6", square, {0, 0, 0}, {0, 0, 9e-6}, 1, false},
    {"axis across the plane", square, {0, 0, 0}, {0, 1, 0}, 1, false},
    {"axis beside the plane", square, {0, -1, 0}, {0, 0, 1}, 1, false},
    {"axis leaving the plane", square, {0, 0, 0}, {0, 1e-3, 1}, 1, false},
    {"axis point beyond 1e5", square, {0, 0, 2e5}, {0, 0, 1}, 1, false},
    {"NaN axis", square, {0, 0, 0}, {0, not_a_number, 1}, 1, false},
    {"polygon across the axis", {-1, 0, 0, 2, 0, 0, 2, 0, 1, -1, 0, 1}, {0, 0, 0}, {0, 0, 1}, 1, false},
    {"a corner 5e-6 from the axis", {5e-6, 0, 0, 1, 0, 0, 1, 0, 1}, {0, 0, 0}, {0, 0, 1}, 1, false},
    // A corner on the axis with an edge leaving it aslant: a cone's apex.
    {"a triangle touching the axis", {0, 0, 0, 1, 0, 0, 1, 0, 1}, {0, 0, 0}, {0, 0, 1}, 2 * pi, false},
    {"a triangle with an edge on the axis", {0, 0, 0, 2, 0, 0, 0, 0, 1}, {0, 0, 0}, {0, 0, 1}, pi / 2, false},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    double normal[3];
    ASSERT_TRUE(polygon_face(r.points.data(), r.points.size() / 3, normal));
    EXPECT_EQ(revolvable(r.points.data(), r.points.size() / 3, normal, r.point, r.axis, r.angle), r.accepted);
  }
}
