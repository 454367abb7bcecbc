// brix on real gmsh: the model's lifecycle and conformal meshing of real geometry.
#include "brix.h"
#include "brix_handles.h"
#include "memory_fixture.h"
#include "stl_mesh.h"

#include <gtest/gtest.h>

extern "C" {
#include <gmshc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {


// Each test opens the model and closes it, and gives back every byte it took.
class BrixGmsh : public MemoryFixture {
protected:
  void SetUp() override { ASSERT_EQ(brix_init(), 0); }
  void TearDown() override { EXPECT_EQ(brix_release(), 0); }
};

// Entities of the given dimension in gmsh's synchronised model.
std::vector<int> entities(int dim)
{
  int* tags = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelGetEntities(&tags, &n, dim, &ierr);
  std::vector<int> result(tags, tags + n);
  std::free(tags);
  EXPECT_EQ(ierr, 0);
  return result;
}

// Elements of gmsh's type (1 segment, 2 triangle) on the entities of
// dimension dim, of one entity or all (tag -1).
size_t elements(const int type, const int dim, const int tag)
{
  int* types = nullptr;
  size_t types_n = 0;
  size_t** tags = nullptr;
  size_t* tags_n = nullptr;
  size_t tags_nn = 0;
  size_t** nodes = nullptr;
  size_t* nodes_n = nullptr;
  size_t nodes_nn = 0;
  int ierr = 0;
  gmshModelMeshGetElements(&types, &types_n, &tags, &tags_n, &tags_nn, &nodes, &nodes_n, &nodes_nn, dim, tag,
                           &ierr);
  size_t count = 0;
  for(size_t i = 0; i < types_n; ++i) {
    if(types[i] == type) count += tags_n[i];
    std::free(tags[i]);
    std::free(nodes[i]);
  }
  std::free(types);
  std::free(tags);
  std::free(tags_n);
  std::free(nodes);
  std::free(nodes_n);
  return count;
}

size_t triangles()
{
  return elements(2, 2, -1);
}

int add_box(double x, double y, double z, double dx, double dy, double dz)
{
  int ierr = 0;
  const int tag = gmshModelOccAddBox(x, y, z, dx, dy, dz, -1, &ierr);
  EXPECT_EQ(ierr, 0);
  return tag;
}

} // namespace

TEST_F(BrixGmsh, OpensTheModelWithItsMeshOptions)
{
  char* name = nullptr;
  int ierr = 0;
  gmshModelGetCurrent(&name, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_STREQ(name, "model");
  std::free(name);

  struct row {
    const char* option;
    double value;
  };
  // gmsh 4.8 keeps the curvature-driven sizing in one option that both
  // curvature names set: the later 36 elements per 2 pi wins.
  const row rows[] = {{"Mesh.StlOneSolidPerSurface", 2},
                      {"Mesh.MeshSizeFromPoints", 0},
                      {"Mesh.MeshSizeFromCurvature", 36},
                      {"Mesh.MinimumElementsPerTwoPi", 36},
                      {"Mesh.MeshSizeExtendFromBoundary", 0}};
  for(const row& r : rows) {
    double value = -1;
    gmshOptionGetNumber(r.option, &value, &ierr);
    EXPECT_EQ(ierr, 0) << r.option;
    EXPECT_EQ(value, r.value) << r.option;
  }
}

TEST_F(BrixGmsh, ConformalMeshOfAnEmptyModelSucceeds)
{
  EXPECT_EQ(brix_conformal_mesh(), 0);
  EXPECT_EQ(triangles(), 0u);
}

TEST_F(BrixGmsh, ConformalMeshMakesOverlappingBoxesShareTheirInterfaces)
{
  add_box(0, 0, 0, 1, 1, 1);
  add_box(0.25, 0.25, 0.8, 0.5, 0.5, 0.5);
  EXPECT_EQ(brix_conformal_mesh(), 0);
  // The overlap becomes a volume of its own, bounded by shared faces.
  EXPECT_EQ(entities(3).size(), 2u * 3);
  EXPECT_GT(triangles(), 0u);
}

TEST_F(BrixGmsh, ConformalMeshOfOneBoxMeshesItsSixFaces)
{
  add_box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(brix_conformal_mesh(), 0);
  EXPECT_EQ(entities(3).size(), 2u);
  EXPECT_EQ(entities(2).size(), 2u * 6);
  EXPECT_GT(triangles(), 0u);
}

TEST_F(BrixGmsh, SynchronizeBringsOccGeometryIntoTheModel)
{
  add_box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(entities(3).size(), 0u);
  EXPECT_EQ(brix_synchronize(), 0);
  EXPECT_EQ(entities(3).size(), 2u);
}

TEST(BrixGmshLifecycle, ModelCanBeOpenedAgainAfterRelease)
{
  for(int round = 0; round < 2; ++round) {
    ASSERT_EQ(brix_init(), 0);
    add_box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(brix_synchronize(), 0);
    EXPECT_EQ(entities(3).size(), 2u) << "the new model starts empty";
    EXPECT_EQ(brix_release(), 0);
  }
  EXPECT_EQ(brix_synchronize(), 1) << "closed model";
}

// ---- Solids, booleans, boundary, removal and transformations ----------------------

namespace {

constexpr double pi = 3.141592653589793;

// The volume of an entity, measured by OCC.
double volume_of(int tag)
{
  double mass = 0;
  int ierr = 0;
  gmshModelOccGetMass(3, tag, &mass, &ierr);
  EXPECT_EQ(ierr, 0);
  return mass;
}

struct box_bounds {
  double min[3];
  double max[3];
};

// The bounding box of an entity of gmsh's synchronised model.
box_bounds bounds_of(int dim, int tag)
{
  box_bounds b{};
  int ierr = 0;
  gmshModelGetBoundingBox(dim, tag, &b.min[0], &b.min[1], &b.min[2], &b.max[0], &b.max[1], &b.max[2], &ierr);
  EXPECT_EQ(ierr, 0);
  return b;
}

// OCC pads bounding boxes by its tolerance.
void expect_bounds(const box_bounds& b, const box_bounds& expected)
{
  for(int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b.min[i], expected.min[i], 1e-6) << "min " << i;
    EXPECT_NEAR(b.max[i], expected.max[i], 1e-6) << "max " << i;
  }
}

// The dimensions of the pairs of a handle, one per entity.
std::vector<int> dimensions(const brix_geom_T h)
{
  std::vector<int> dims;
  for(size_t i = 0; i < sa_size(h); i += 2) dims.push_back(h[i]);
  return dims;
}

// brix's message must be among whatever gmsh itself wrote to stderr.
bool wrote(const std::string& err, const std::string& message)
{
  return err.find(message) != std::string::npos;
}

const double origin[3] = {0, 0, 0};
const double unit[3] = {1, 1, 1};

brix_geom_T unit_box()
{
  brix_geom_T box = BRIX_GEOM_NULL;
  EXPECT_EQ(brix_addbox(origin, unit, &box), 0);
  return box;
}

// The second box of the two-box program: overlaps the unit box's top slab.
brix_geom_T overlapping_box()
{
  const double corner[3] = {0.25, 0.25, 0.8};
  const double extents[3] = {0.5, 0.5, 0.5};
  brix_geom_T box = BRIX_GEOM_NULL;
  EXPECT_EQ(brix_addbox(corner, extents, &box), 0);
  return box;
}

} // namespace

TEST_F(BrixGmsh, SolidsAreVolumesOfTheirSize)
{
  const double corner[3] = {1, 2, 3};
  const double axis[3] = {0, 0, 2};
  owned box, cylinder, sphere;
  ASSERT_EQ(brix_addbox(corner, unit, &box.h), 0);
  ASSERT_EQ(brix_addcylinder(origin, axis, 0.5, 2 * pi, &cylinder.h), 0);
  ASSERT_EQ(brix_addsphere(corner, 1, &sphere.h), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  EXPECT_EQ(entities(3), (std::vector<int>{3, box.h[1], 3, cylinder.h[1], 3, sphere.h[1]}));
  for(const brix_geom_T solid : {box.h, cylinder.h, sphere.h}) EXPECT_EQ(sa_size(solid), 2u);

  EXPECT_NEAR(volume_of(box.h[1]), 1, 1e-9);
  EXPECT_NEAR(volume_of(cylinder.h[1]), pi * 0.25 * 2, 1e-9);
  EXPECT_NEAR(volume_of(sphere.h[1]), 4 * pi / 3, 1e-6);
  expect_bounds(bounds_of(3, box.h[1]), {{1, 2, 3}, {2, 3, 4}});
  expect_bounds(bounds_of(3, cylinder.h[1]), {{-0.5, -0.5, 0}, {0.5, 0.5, 2}});
  expect_bounds(bounds_of(3, sphere.h[1]), {{0, 1, 2}, {2, 3, 4}});
}

TEST_F(BrixGmsh, ANegativeBoxExtentIsAcceptedByGmsh)
{
  const double extents[3] = {-1, -1, -1};
  owned box;
  ASSERT_EQ(brix_addbox(origin, extents, &box.h), 0);
  EXPECT_NEAR(volume_of(box.h[1]), 1, 1e-9);
}

TEST_F(BrixGmsh, CuttingACylinderOutOfABoxLeavesOneVolume)
{
  const double centre[3] = {0.5, 0.5, -0.5};
  const double axis[3] = {0, 0, 2};
  owned box(unit_box()), cylinder, out;
  ASSERT_EQ(brix_addcylinder(centre, axis, 0.25, 2 * pi, &cylinder.h), 0);
  ASSERT_EQ(brix_cut(box.h, cylinder.h, &out.h, 1), 0);
  ASSERT_EQ(dimensions(out.h), std::vector<int>{3});
  EXPECT_NEAR(volume_of(out.h[1]), 1 - pi * 0.25 * 0.25, 1e-9);
  ASSERT_EQ(brix_synchronize(), 0);
  EXPECT_EQ(entities(3), contents(out.h)) << "the inputs were removed";
}

TEST_F(BrixGmsh, BooleansOfTwoOverlappingBoxes)
{
  // The boxes of the two-box program: 1 and 0.125, overlapping in 0.05.
  struct row {
    const char* what;
    res_T (*operation)(brix_geom_T, brix_geom_T, brix_geom_T*, int);
    int remove;
    size_t pieces;      // volumes handed back
    double volume;      // their total
    size_t in_model;    // volumes left in the model
  };
  const row rows[] = {
    {"fuse", brix_fuse, 0, 1, 1.075, 3},
    {"fuse and remove", brix_fuse, 1, 1, 1.075, 1},
    {"cut and remove", brix_cut, 1, 1, 0.95, 1},
    {"fragment and remove", brix_fragment, 1, 3, 1.075, 3},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(brix_release(), 0);
    ASSERT_EQ(brix_init(), 0);
    owned box1(unit_box()), box2(overlapping_box()), out;
    ASSERT_EQ(r.operation(box1.h, box2.h, &out.h, r.remove), 0);
    EXPECT_EQ(dimensions(out.h), std::vector<int>(r.pieces, 3));
    double total = 0;
    for(size_t i = 1; i < sa_size(out.h); i += 2) total += volume_of(out.h[i]);
    EXPECT_NEAR(total, r.volume, 1e-9);
    ASSERT_EQ(brix_synchronize(), 0);
    EXPECT_EQ(entities(3).size(), 2 * r.in_model);
  }
}

TEST_F(BrixGmsh, BoundaryOfABoxIsSixSurfaces)
{
  owned box(unit_box());
  ASSERT_EQ(brix_synchronize(), 0);
  owned out;
  ASSERT_EQ(brix_boundary(box.h, &out.h), 0);
  EXPECT_EQ(dimensions(out.h), std::vector<int>(6, 2));
}

TEST_F(BrixGmsh, IntersectHandsBackWhereTheTwoBoundariesOverlap)
{
  // The upper half of the unit box shares its four sides with the lower half
  // of a second box: the boundaries overlap in four half faces.
  const double corner[3] = {0, 0, 0.5};
  owned box1(unit_box());
  owned box2;
  ASSERT_EQ(brix_addbox(corner, unit, &box2.h), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  owned out;
  EXPECT_EQ(brix_intersect(box1.h, box2.h, &out.h, 0), 0);
  EXPECT_EQ(dimensions(out.h), std::vector<int>(4, 2)) << "surfaces, never the volume intersection";
  double area = 0;
  for(size_t i = 1; i < sa_size(out.h); i += 2) {
    double mass = 0;
    int ierr = 0;
    gmshModelOccGetMass(2, out.h[i], &mass, &ierr);
    area += mass;
  }
  EXPECT_NEAR(area, 4 * 0.5, 1e-9);
}

TEST_F(BrixGmsh, IntersectReportsWhatFailsAfterItsFirstStep)
{
  owned box1(unit_box());
  owned box2(overlapping_box());
  owned out;
  // Not synchronised: the boundary queries do not know the boxes.
  testing::internal::CaptureStderr();
  EXPECT_NE(brix_intersect(box1.h, box2.h, &out.h, 0), 0);
  EXPECT_TRUE(wrote(testing::internal::GetCapturedStderr(), "Intersection not possible !\n"));
  EXPECT_EQ(out.h, BRIX_GEOM_NULL);

  // With remove set the first intersection deletes the boxes, whose
  // boundaries the second one then asks for.
  ASSERT_EQ(brix_synchronize(), 0);
  testing::internal::CaptureStderr();
  EXPECT_NE(brix_intersect(box1.h, box2.h, &out.h, 1), 0);
  EXPECT_TRUE(wrote(testing::internal::GetCapturedStderr(), "Intersection not possible !\n"));
  EXPECT_EQ(out.h, BRIX_GEOM_NULL);
}

TEST_F(BrixGmsh, TranslatingAndRotatingMoveTheBoundingBox)
{
  const double extents[3] = {1, 2, 1};
  owned box;
  ASSERT_EQ(brix_addbox(origin, extents, &box.h), 0);
  const std::vector<int> before = contents(box.h);

  const double shift[3] = {1, 2, 3};
  ASSERT_EQ(brix_translate(box.h, shift), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  expect_bounds(bounds_of(3, box.h[1]), {{1, 2, 3}, {2, 4, 4}});

  // A quarter turn around the z axis through (1, 2, 0): x becomes -y.
  const double point[3] = {1, 2, 0};
  const double z_axis[3] = {0, 0, 1};
  ASSERT_EQ(brix_rotate(box.h, point, z_axis, pi / 2), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  expect_bounds(bounds_of(3, box.h[1]), {{-1, 2, 3}, {1, 3, 4}});
  EXPECT_EQ(contents(box.h), before) << "the entities keep their tags";
}

TEST_F(BrixGmsh, RemovingABoxLeavesNoVolume)
{
  owned box(unit_box());
  ASSERT_EQ(brix_remove(box.h), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  EXPECT_EQ(entities(3), std::vector<int>{});
  EXPECT_EQ(sa_size(box.h), 2u) << "the caller still holds the handle";
}

TEST_F(BrixGmsh, BadGeometryIsReportedAndTheProcessGoesOn)
{
  struct row {
    const char* what;
    res_T (*call)(brix_geom_T* out);
    const char* message;
  };
  const row rows[] = {
    {"box of zero extent",
     [](brix_geom_T* out) {
       const double flat[3] = {1, 1, 0};
       return brix_addbox(origin, flat, out);
     },
     "Can't create box !\n"},
    {"cylinder of negative radius",
     [](brix_geom_T* out) { return brix_addcylinder(origin, unit, -1, 2 * pi, out); }, "Can't create cylinder !\n"},
    {"cylinder of zero axis",
     [](brix_geom_T* out) { return brix_addcylinder(origin, origin, 1, 2 * pi, out); }, "Can't create cylinder !\n"},
    {"sphere of negative radius", [](brix_geom_T* out) { return brix_addsphere(origin, -1, out); },
     "Can't create sphere !\n"},
    {"rotation around a zero axis",
     [](brix_geom_T*) {
       const owned box(unit_box());
       return brix_rotate(box.h, origin, origin, 1);
     },
     "Rotation not possible !\n"},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned out;
    testing::internal::CaptureStderr();
    EXPECT_NE(r.call(&out.h), 0);
    EXPECT_TRUE(wrote(testing::internal::GetCapturedStderr(), r.message));
    EXPECT_EQ(out.h, BRIX_GEOM_NULL);
  }
  const owned good(unit_box());
  EXPECT_EQ(sa_size(good.h), 2u) << "gmsh still works";
}

TEST_F(BrixGmsh, UnknownTagsAreReportedAndTheProcessGoesOn)
{
  struct row {
    const char* what;
    res_T (*call)(brix_geom_T unknown, brix_geom_T* out);
    const char* message;
  };
  const row rows[] = {
    {"remove", [](brix_geom_T g, brix_geom_T*) { return brix_remove(g); }, "Can't remove geometry !\n"},
    {"translate", [](brix_geom_T g, brix_geom_T*) { return brix_translate(g, unit); }, "Translation not possible !\n"},
    {"rotate", [](brix_geom_T g, brix_geom_T*) { return brix_rotate(g, origin, unit, 1); }, "Rotation not possible !\n"},
    {"fuse", [](brix_geom_T g, brix_geom_T* out) { return brix_fuse(g, g, out, 0); }, "Fuse not possible !\n"},
    {"cut", [](brix_geom_T g, brix_geom_T* out) { return brix_cut(g, g, out, 0); }, "Cut not possible !\n"},
    {"fragment", [](brix_geom_T g, brix_geom_T* out) { return brix_fragment(g, g, out, 0); },
     "Fragment not possible !\n"},
    {"intersect", [](brix_geom_T g, brix_geom_T* out) { return brix_intersect(g, g, out, 0); },
     "Intersection not possible !\n"},
    {"boundary", [](brix_geom_T g, brix_geom_T* out) { return brix_boundary(g, out); },
     "Get boundary not possible !\n"},
    {"common", [](brix_geom_T g, brix_geom_T* out) { return brix_common(g, g, out, 0); }, "Common not possible !\n"},
    {"copy", [](brix_geom_T g, brix_geom_T* out) { return brix_copy(g, out); }, "Copy not possible !\n"},
    {"mirror", [](brix_geom_T g, brix_geom_T*) { return brix_mirror(g, origin, unit); }, "Mirror not possible !\n"},
    {"scale", [](brix_geom_T g, brix_geom_T*) { return brix_scale(g, origin, unit); }, "Scale not possible !\n"},
  };
  const owned unknown(handle_of({3, 99}));
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned out;
    testing::internal::CaptureStderr();
    EXPECT_NE(r.call(unknown.h, &out.h), 0);
    EXPECT_TRUE(wrote(testing::internal::GetCapturedStderr(), r.message));
    EXPECT_EQ(out.h, BRIX_GEOM_NULL);
  }
  const owned good(unit_box());
  EXPECT_EQ(sa_size(good.h), 2u) << "gmsh still works";
}

TEST_F(BrixGmsh, NonFiniteNumbersNeverReachGmsh)
{
  // Each of these would abort the process inside gmsh.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double bad_corner[3] = {0, nan, 0};
  const double bad_shift[3] = {inf, 0, 0};
  owned box(unit_box());
  owned out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(brix_addbox(bad_corner, unit, &out.h), 1);
  EXPECT_EQ(brix_addsphere(origin, inf, &out.h), 1);
  EXPECT_EQ(brix_addcylinder(origin, unit, 1, nan, &out.h), 1);
  EXPECT_EQ(brix_translate(box.h, bad_shift), 1);
  EXPECT_EQ(brix_rotate(box.h, origin, unit, -inf), 1);
  std::string five_refusals;
  for(int i = 0; i < 5; ++i) five_refusals += "Invalid data !\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), five_refusals) << "gmsh was not called";
  EXPECT_EQ(out.h, BRIX_GEOM_NULL);
  EXPECT_EQ(brix_conformal_mesh(), 0) << "the model is still sound";
  expect_bounds(bounds_of(3, box.h[1]), {{0, 0, 0}, {1, 1, 1}});
}

// ---- Numbers gmsh cannot mesh ---------------------------------------------------

namespace {

struct bound_case {
  const char* name;
  bool accepted;
  res_T (*make)();  // adds to the open model; 0 or brix's result
};

res_T box_of(const double corner[3], const double extent)
{
  const double size[3] = {extent, extent, extent};
  owned box;
  return brix_addbox(corner, size, &box.h);
}

res_T sphere_of(const double radius)
{
  owned sphere;
  return brix_addsphere(origin, radius, &sphere.h);
}

res_T cylinder_of(const double centre[3], const double radius, const double height)
{
  const double axis[3] = {0, 0, height};
  owned cylinder;
  return brix_addcylinder(centre, axis, radius, 2 * 3.141592653589793, &cylinder.h);
}

// A unit box, then moved by move(box): brix's result of the move.
res_T moved_box(res_T (*move)(brix_geom_T))
{
  owned box;
  if(brix_addbox(origin, unit, &box.h) != 0) return 99;
  return move(box.h);
}

const bound_case bound_cases[] = {
  // At the bounds: gmsh meshes them.
  {"box of extent 1e5", true, [] { return box_of(origin, 1e5); }},
  {"box of extent 1e-5", true, [] { return box_of(origin, 1e-5); }},
  {"unit box at -1e5", true, [] { const double c[3] = {-1e5, -1e5, -1e5}; return box_of(c, 1); }},
  {"sphere of radius 1e5", true, [] { return sphere_of(1e5); }},
  {"sphere of radius 1e-5", true, [] { return sphere_of(1e-5); }},
  {"cylinder of radius and height 1e5", true, [] { return cylinder_of(origin, 1e5, 1e5); }},
  {"cylinder of radius and height 1e-5", true, [] { return cylinder_of(origin, 1e-5, 1e-5); }},
  {"unit box translated by 1e5", true,
   [] { return moved_box([](brix_geom_T h) { const double by[3] = {1e5, 0, 0}; return brix_translate(h, by); }); }},
  {"unit box rotated about a point at 1e5", true, [] {
     return moved_box([](brix_geom_T h) {
       const double pt[3] = {1e5, 1e5, 1e5}, axis[3] = {0, 0, 1};
       return brix_rotate(h, pt, axis, 1);
     });
   }},
  // Beyond them, as measured on gmsh 4.8: each aborts the process, never
  // finishes meshing or leaves the surface without a mesh.
  {"box of extent 1e20", false, [] { return box_of(origin, 1e20); }},
  {"sphere of radius 1e100", false, [] { return sphere_of(1e100); }},
  {"sphere of radius 1e6", false, [] { return sphere_of(1e6); }},
  {"sphere of radius 1e-9", false, [] { return sphere_of(1e-9); }},
  {"cylinder of radius and height 1e9", false, [] { return cylinder_of(origin, 1e9, 1e9); }},
  {"cylinder of radius and height 1e-9", false, [] { return cylinder_of(origin, 1e-9, 1e-9); }},
  {"unit cylinder at 1e17", false, [] { const double c[3] = {1e17, 0, 0}; return cylinder_of(c, 1, 1); }},
  {"unit box translated by 1e18", false,
   [] { return moved_box([](brix_geom_T h) { const double by[3] = {1e18, 0, 0}; return brix_translate(h, by); }); }},
};

// The child's side: exits 0 when the case behaves, with a meshed model.
[[noreturn]] void run_bound_case(const bound_case& c)
{
  if(brix_init() != 0) std::exit(10);
  int ierr = 0;
  gmshOptionSetNumber("General.Verbosity", 1, &ierr);
  testing::internal::CaptureStderr();
  const res_T res = c.make();
  const std::string message = testing::internal::GetCapturedStderr();
  if(c.accepted ? res != 0 : res != 1 || message != "Invalid data !\n") std::exit(11);
  if(brix_conformal_mesh() != 0) std::exit(12);
  if(c.accepted && triangles() == 0) std::exit(13);
  brix_release();
  std::exit(0);
}

} // namespace

TEST(BrixGmshBounds, NumbersAtTheBoundsMeshAndNumbersBeyondNeverReachGmsh)
{
  // Each case in a child process started afresh: a crash inside gmsh fails
  // the case instead of ending the run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for(const bound_case& c : bound_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(run_bound_case(c), ::testing::ExitedWithCode(0), "");
  }
}

// ---- Export prefixes ----------------------------------------------------------------

TEST_F(BrixGmsh, ExportPrefixesThatNameNoFileAreRefusedAndWriteNothing)
{
  // In a fresh folder made current: "" would write "_0.stl" there and "sub/"
  // the hidden "sub/.stl".
  char dir[] = "/tmp/brix_prefix_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path folder = dir;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directory(folder / "sub");
  std::filesystem::current_path(folder);
  owned box(unit_box());
  ASSERT_EQ(brix_conformal_mesh(), 0);
  const std::string absolute = (folder / "sub").string() + "/";
  for(const char* prefix : {"", "sub/", absolute.c_str()}) {
    SCOPED_TRACE(std::string("prefix \"") + prefix + "\"");
    EXPECT_EQ(brix_stl_export(box.h, prefix), 1);
    EXPECT_EQ(brix_stl_export_split(box.h, prefix), 1);
  }
  std::vector<std::string> written;
  for(const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    written.push_back(entry.path().lexically_relative(folder).string());
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, std::vector<std::string>{"sub"});
}

// ---- Meshing that stays true -------------------------------------------------------

namespace {

// A fresh folder, removed at the end.
struct scratch_folder {
  std::filesystem::path dir;
  scratch_folder()
  {
    char pattern[] = "/tmp/brix_gmsh_XXXXXX";
    if(mkdtemp(pattern)) dir = pattern;
  }
  ~scratch_folder() { std::filesystem::remove_all(dir); }
  std::string prefix(const std::string& name) const { return (dir / name).string(); }
};

// The volume enclosed by what brix_stl_export writes for h, or -1 when the
// export fails or writes no closed, outward surface.
double exported_volume(const brix_geom_T h, const scratch_folder& folder, const std::string& name)
{
  if(brix_stl_export(h, folder.prefix(name).c_str()) != 0) return -1;
  const stl::mesh m = stl::read(folder.prefix(name) + ".stl");
  if(!m.parsed || !stl::closed_and_consistent(m)) return -1;
  return stl::volume(m);
}

double abort_on_error()
{
  double value = -1;
  int ierr = 0;
  gmshOptionGetNumber("General.AbortOnError", &value, &ierr);
  return ierr ? -1 : value;
}

} // namespace

TEST_F(BrixGmsh, ConformalMeshMeshesAgainWithTheCurrentOptions)
{
  owned box(unit_box());
  ASSERT_EQ(brix_conformal_mesh(), 0);
  EXPECT_EQ(triangles(), 24u) << "curvature only: two triangles per face";
  int ierr = 0;
  gmshOptionSetNumber("Mesh.MeshSizeMax", 0.1, &ierr);
  ASSERT_EQ(ierr, 0);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  EXPECT_EQ(triangles(), 1450u) << "the new size applies";
  gmshOptionSetNumber("Mesh.MeshSizeMax", 0.5, &ierr);
  ASSERT_EQ(brix_conformal_mesh_handles(nullptr, 0), 0);
  EXPECT_EQ(triangles(), 84u) << "also without handles given";
  brix_geom_T* handles[] = {&box.h};
  gmshOptionSetNumber("Mesh.MeshSizeMax", 0.1, &ierr);
  ASSERT_EQ(brix_conformal_mesh_handles(handles, 1), 0);
  EXPECT_EQ(triangles(), 1450u) << "and with them";
}

TEST_F(BrixGmsh, ConformalMeshHandlesKeepsEachHandleNamingTheSolidItNamed)
{
  // Two overlapping unit boxes the caller did not fragment: a plain
  // conformal mesh renumbers them, so b's pair comes to name the overlap.
  scratch_folder folder;
  ASSERT_FALSE(folder.dir.empty());
  const double far_corner[3] = {0.5, 0.5, 0.5};
  owned a(unit_box()), b;
  ASSERT_EQ(brix_addbox(far_corner, unit, &b.h), 0);
  brix_geom_T* handles[] = {&a.h, &b.h};
  ASSERT_EQ(brix_conformal_mesh_handles(handles, 2), 0);
  ASSERT_EQ(entities(3).size(), 2u * 3) << "a-only, overlap, b-only";
  ASSERT_EQ(sa_size(a.h), 4u);
  ASSERT_EQ(sa_size(b.h), 4u);
  EXPECT_EQ(a.h[3], b.h[1]) << "both name the overlap";
  EXPECT_NEAR(volume_of(a.h[1]) + volume_of(a.h[3]), 1, 1e-9);
  EXPECT_NEAR(volume_of(b.h[1]) + volume_of(b.h[3]), 1, 1e-9);
  // The overlap's faces cancel: each file encloses its whole box.
  EXPECT_NEAR(exported_volume(a.h, folder, "a"), 1, 1e-9);
  EXPECT_NEAR(exported_volume(b.h, folder, "b"), 1, 1e-9);
}

TEST_F(BrixGmsh, ConformalMeshHandlesRefusesWhatIsNoVolumeOfTheModelAndChangesNothing)
{
  const double far_corner[3] = {0.5, 0.5, 0.5};
  owned a(unit_box()), b, faces;
  ASSERT_EQ(brix_addbox(far_corner, unit, &b.h), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  ASSERT_EQ(brix_boundary(a.h, &faces.h), 0);
  struct row {
    const char* name;
    std::vector<int> ints;
  };
  const row rows[] = {{"a volume the model does not have", {3, 99}},
                      {"a surface", {2, 1}},
                      {"an odd number of ints", {3, 1, 3}}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    owned bad(handle_of(r.ints));
    brix_geom_T* handles[] = {&a.h, &bad.h};
    EXPECT_EQ(brix_conformal_mesh_handles(handles, 2), 1);
    EXPECT_EQ(contents(a.h), (std::vector<int>{3, 1}));
    EXPECT_EQ(contents(bad.h), r.ints);
    EXPECT_EQ(entities(3), (std::vector<int>{3, 1, 3, 2})) << "not fragmented";
    EXPECT_EQ(triangles(), 0u) << "not meshed";
  }
}

TEST_F(BrixGmsh, IntersectLeavesNoEntityOfItsFirstIntersection)
{
  // A unit box and a sphere on its corner: the first intersection's volume
  // would overlap both, and a conformal mesh would cut the box into pieces.
  scratch_folder folder;
  ASSERT_FALSE(folder.dir.empty());
  const double corner[3] = {1, 1, 1};
  owned box(unit_box()), sphere, common, inside;
  ASSERT_EQ(brix_addsphere(corner, 0.5, &sphere.h), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  const std::vector<int> surfaces = entities(2);
  ASSERT_EQ(brix_intersect(box.h, sphere.h, &common.h, 0), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  EXPECT_EQ(entities(3), (std::vector<int>{3, box.h[1], 3, sphere.h[1]}));
  EXPECT_EQ(entities(2).size(), surfaces.size() + sa_size(common.h)) << "only the handed-back surfaces are new";

  // A sphere inside the box: gmsh hands back the sphere's own pair as the
  // first intersection, which must stay.
  const double centre[3] = {0.5, 0.5, 0.5};
  ASSERT_EQ(brix_addsphere(centre, 0.2, &inside.h), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  owned none;
  EXPECT_EQ(brix_intersect(box.h, inside.h, &none.h, 0), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  EXPECT_EQ(entities(3), (std::vector<int>{3, box.h[1], 3, sphere.h[1], 3, inside.h[1]}));
}

// ---- gmsh's mesher failures ------------------------------------------------------

namespace {

struct mesher_case {
  const char* name;
  void (*make)();  // adds to the open model what gmsh 4.8's mesher fails on
};

void box_and_sphere_at(const double x, const double y, const double z)
{
  const double centre[3] = {x, y, z};
  owned box(unit_box()), sphere, fused;
  if(brix_addsphere(centre, 0.5, &sphere.h) != 0 || brix_fuse(box.h, sphere.h, &fused.h, 1) != 0) std::exit(20);
}

void cylinder(const double radius, const double angle)
{
  const double axis[3] = {0, 0, 1};
  owned c;
  if(brix_addcylinder(origin, axis, radius, angle, &c.h) != 0) std::exit(20);
}

const mesher_case mesher_cases[] = {
  {"unit box fused with a sphere on its corner", [] { box_and_sphere_at(1, 1, 1); }},
  {"unit box fused with a sphere on the middle of an edge", [] { box_and_sphere_at(1, 0.5, 0); }},
  {"cylinder opened over 1e-9", [] { cylinder(1, 1e-9); }},
  {"cylinder opened over 1e-12", [] { cylinder(1, 1e-12); }},
  {"cylinder of radius 1e-3 opened over 0.1", [] { cylinder(1e-3, 0.1); }},
};

// The child's side: exits 0 when the meshing reports its failure, the
// caller's option is given back, and the model still meshes and exports a
// new box once the failed solids are gone.
[[noreturn]] void run_mesher_case(const mesher_case& c, const char* prefix)
{
  if(brix_init() != 0) std::exit(10);
  int ierr = 0;
  gmshOptionSetNumber("General.Verbosity", 0, &ierr);
  c.make();
  if(brix_conformal_mesh() == 0) std::exit(11);
  if(abort_on_error() != 2) std::exit(12);
  // Everything made so far, with its boundary.
  int* all = nullptr;
  size_t all_n = 0;
  gmshModelOccGetEntities(&all, &all_n, 3, &ierr);
  gmshModelOccRemove(all, all_n, 1, &ierr);
  std::free(all);
  if(ierr != 0) std::exit(13);
  owned box(unit_box());
  if(brix_conformal_mesh() != 0) std::exit(14);
  if(brix_stl_export(box.h, prefix) != 0) std::exit(15);
  const stl::mesh m = stl::read(std::string(prefix) + ".stl");
  if(!m.parsed || std::fabs(stl::volume(m) - 1) > 1e-9) std::exit(16);
  brix_release();
  std::exit(0);
}

} // namespace

TEST(BrixGmshMesher, MesherFailuresAreReportedAndTheProcessGoesOn)
{
  // Each case in a child process: before, gmsh's mesher aborted the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch_folder folder;
  ASSERT_FALSE(folder.dir.empty());
  for(const mesher_case& c : mesher_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(run_mesher_case(c, folder.prefix("box").c_str()), ::testing::ExitedWithCode(0), "");
  }
}

// ---- What the fixed mesh options give ---------------------------------------------

namespace {

// Segments of the mesh of each curve of length `length` (circles of one radius).
std::vector<size_t> segments_of_curves_of_length(const double length)
{
  std::vector<size_t> found;
  const std::vector<int> curves = entities(1);
  for(size_t i = 1; i < curves.size(); i += 2) {
    double mass = 0;
    int ierr = 0;
    gmshModelOccGetMass(1, curves[i], &mass, &ierr);
    if(std::fabs(mass - length) <= 1e-9) found.push_back(elements(1, 1, curves[i]));
  }
  return found;
}

} // namespace

TEST_F(BrixGmsh, CirclesGet36SegmentsWhateverTheirSize)
{
  // A hole of radius 0.2 and one of 0.002 through a slab 0.006 thick: every
  // circle is sized by its own curvature.
  const double slab_size[3] = {1, 1, 0.006};
  const double axis[3] = {0, 0, 0.2};
  owned slab, big, small, holed;
  ASSERT_EQ(brix_addbox(origin, slab_size, &slab.h), 0);
  const double big_at[3] = {0.3, 0.5, -0.1}, small_at[3] = {0.8, 0.5, -0.1};
  ASSERT_EQ(brix_addcylinder(big_at, axis, 0.2, 2 * 3.141592653589793, &big.h), 0);
  ASSERT_EQ(brix_addcylinder(small_at, axis, 0.002, 2 * 3.141592653589793, &small.h), 0);
  owned both;
  ASSERT_EQ(brix_concat(&both.h, big.h), 0);
  ASSERT_EQ(brix_concat(&both.h, small.h), 0);
  ASSERT_EQ(brix_cut(slab.h, both.h, &holed.h, 1), 0);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  EXPECT_EQ(segments_of_curves_of_length(2 * 3.141592653589793 * 0.2), (std::vector<size_t>{36, 36}));
  EXPECT_EQ(segments_of_curves_of_length(2 * 3.141592653589793 * 0.002), (std::vector<size_t>{36, 36}));
}

TEST(BrixGmshSizing, ACurvedFaceIsSizedByItsCurvatureNotByThePieceItBounds)
{
  // Triangles on a sphere of radius R are about 2 pi R / 36 long wherever
  // the face is trimmed, so a thin piece of it is cut short by the chords'
  // sagitta, about 0.0038 R, against its thickness; Mesh.MeshSizeMax below
  // the piece's size restores it. Measured: the STL export's volume against
  // the exact one.
  struct row {
    const char* name;
    double slab;        // thickness of the slab the sphere is cut to (0: none)
    double centre;      // height of the sphere's centre (radius 0.2)
    double size_max;    // Mesh.MeshSizeMax, 0 for gmsh's default
    double deficit;     // (STL - exact) / exact, as measured
  };
  const row rows[] = {
    {"whole sphere", 0, 0.5, 0, -0.0111},
    {"cap 0.006 high", 0.006, 0.2, 0, -0.1026},
    {"cap 0.003 high", 0.006, 0.203, 0, -0.2140},
    {"cap 0.006 high, size at most 0.005", 0.006, 0.2, 0.005, -0.0052},
  };
  scratch_folder folder;
  ASSERT_FALSE(folder.dir.empty());
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(brix_init(), 0);
    int ierr = 0;
    gmshOptionSetNumber("General.Verbosity", 0, &ierr);
    if(r.size_max) gmshOptionSetNumber("Mesh.MeshSizeMax", r.size_max, &ierr);
    const double centre[3] = {0.5, 0.5, r.centre};
    owned sphere, piece;
    ASSERT_EQ(brix_addsphere(centre, 0.2, &sphere.h), 0);
    if(r.slab) {
      const double slab_size[3] = {1, 1, r.slab};
      owned slab;
      ASSERT_EQ(brix_addbox(origin, slab_size, &slab.h), 0);
      ASSERT_EQ(brix_common(slab.h, sphere.h, &piece.h, 1), 0);
    } else {
      ASSERT_EQ(brix_concat(&piece.h, sphere.h), 0);
    }
    double exact = 0;
    ASSERT_EQ(brix_measure(piece.h, &exact), 0);
    ASSERT_EQ(brix_conformal_mesh(), 0);
    const double written = exported_volume(piece.h, folder, "piece");
    EXPECT_NEAR((written - exact) / exact, r.deficit, 0.0005);
    EXPECT_EQ(brix_release(), 0);
  }
}
