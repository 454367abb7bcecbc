// The wider vocabulary on real gmsh: cones, tori, wedges, prisms and
// revolutions. Each solid's volume against its formula, and its exported
// STL file closed, facing out and enclosing that volume.
#include "brix.h"
#include "brix_handles.h"
#include "memory_fixture.h"
#include "stl_mesh.h"

#include <gtest/gtest.h>

extern "C" {
#include <gmshc.h>
}

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double pi = std::numbers::pi;

// Opens the model in a fresh output folder, quiet but for errors.
class BrixShapes : public MemoryFixture {
protected:
  void SetUp() override
  {
    char dir[] = "/tmp/brix_shapes_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    open();
  }
  void TearDown() override
  {
    EXPECT_EQ(brix_release(), 0);
    fs::remove_all(dir_);
  }
  static void open()
  {
    ASSERT_EQ(brix_init(), 0);
    int ierr = 0;
    gmshOptionSetNumber("General.Verbosity", 1, &ierr);
  }
  // A fresh model for the next case.
  static void reopen()
  {
    ASSERT_EQ(brix_release(), 0);
    open();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Meshes the model and exports geom into <name>.stl: the file must be one
  // closed surface facing out of a volume within `tolerance` (relative) of `volume`.
  void expect_exported_volume(const brix_geom_T geom, const std::string& name, const double volume,
                              const double tolerance) const
  {
    ASSERT_EQ(brix_conformal_mesh(), 0);
    ASSERT_EQ(brix_stl_export(geom, path(name).c_str()), 0);
    const stl::mesh m = stl::read(path(name + ".stl"));
    ASSERT_TRUE(m.parsed);
    EXPECT_GT(m.triangles.size(), 0u);
    EXPECT_TRUE(stl::closed_and_consistent(m)) << "every edge joins exactly two triangles, wound alike";
    EXPECT_TRUE(stl::normals_follow_winding(m));
    EXPECT_NEAR(stl::volume(m), volume, volume * tolerance) << "positive: the facets face out";
  }

  fs::path dir_;
};

// The OCC volume of a volume entity.
double occ_volume(const int tag)
{
  double mass = 0;
  int ierr = 0;
  gmshModelOccGetMass(3, tag, &mass, &ierr);
  EXPECT_EQ(ierr, 0);
  return mass;
}

// Volume entities of the OCC model.
size_t occ_volumes()
{
  int* pairs = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelOccGetEntities(&pairs, &n, 3, &ierr);
  std::free(pairs);
  EXPECT_EQ(ierr, 0);
  return n / 2;
}

// Entities of the OCC model of one dimension.
size_t occ_entities(const int dim)
{
  int* pairs = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelOccGetEntities(&pairs, &n, dim, &ierr);
  std::free(pairs);
  return n / 2;
}

const double origin[3] = {0, 0, 0};
const double z_axis[3] = {0, 0, 1};

// An L of area 3 in the plane z = 0.
const double l_shape[18] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0};
// A trapezoid in the plane y = 0 beside the z axis: x from 1 to 2 - z/2 for
// z from 0 to 1; by Pappus, a full turn sweeps 2 pi (25/24).
const double trapezoid[12] = {1, 0, 0, 2, 0, 0, 1.5, 0, 1, 1, 0, 1};
// The unit square beside the z axis, from x = 1 to 2.
const double square[12] = {1, 0, 0, 2, 0, 0, 2, 0, 1, 1, 0, 1};
// A rectangle with a side on the z axis: a cylinder of radius 1, height 2.
const double on_axis[12] = {0, 0, 0, 1, 0, 0, 1, 0, 2, 0, 0, 2};

} // namespace

TEST_F(BrixShapes, EachSolidHasTheVolumeOfItsFormula)
{
  struct row {
    const char* name;
    std::function<res_T(brix_geom_T*)> add;
    double volume;
    double stl_tolerance;  // flat facets on curved faces enclose a little less
  };
  const double axis_2[3] = {0, 0, 2};
  const double slanted[3] = {1, 1, 1};
  const double x_axis[3] = {3, 0, 0};
  const double wedge_size[3] = {1, 2, 3};
  const double up[3] = {0, 0, 1.5}, aslant[3] = {1, -2, 1.5};
  const row rows[] = {
    {"frustum", [&](brix_geom_T* g) { return brix_addcone(origin, axis_2, 1, 0.5, g); },
     pi * 2 * (1 + 0.5 + 0.25) / 3, 0.01},
    {"frustum widening", [&](brix_geom_T* g) { return brix_addcone(origin, axis_2, 0.5, 1, g); },
     pi * 2 * (1 + 0.5 + 0.25) / 3, 0.01},
    {"cone with a top of 1e-5 on a slanted axis",
     [&](brix_geom_T* g) { return brix_addcone(origin, slanted, 1, 1e-5, g); },
     pi * std::sqrt(3.0) * (1 + 1e-5 + 1e-10) / 3, 0.01},
    {"torus about the x axis", [&](brix_geom_T* g) { return brix_addtorus(origin, x_axis, 2, 0.5, g); },
     2 * pi * pi * 2 * 0.25, 0.015},
    {"wedge", [&](brix_geom_T* g) { return brix_addwedge(origin, wedge_size, 0.5, g); }, 2 * 3 * (1 + 0.5) / 2,
     1e-9},
    {"triangular wedge", [&](brix_geom_T* g) { return brix_addwedge(origin, wedge_size, 0, g); }, 3, 1e-9},
    {"prism of an L", [&](brix_geom_T* g) { return brix_addprism(l_shape, 6, up, g); }, 3 * 1.5, 1e-9},
    {"prism of an L, aslant", [&](brix_geom_T* g) { return brix_addprism(l_shape, 6, aslant, g); }, 3 * 1.5,
     1e-9},
    {"revolved trapezoid",
     [&](brix_geom_T* g) { return brix_addrevolution(trapezoid, 4, origin, z_axis, 2 * pi, g); },
     2 * pi * 25.0 / 24, 0.01},
    {"quarter revolution of a square",
     [&](brix_geom_T* g) { return brix_addrevolution(square, 4, origin, z_axis, pi / 2, g); },
     pi * (4 - 1) / 4, 0.01},
    {"quarter revolution, the other way",
     [&](brix_geom_T* g) { return brix_addrevolution(square, 4, origin, z_axis, -pi / 2, g); },
     pi * (4 - 1) / 4, 0.01},
    {"rectangle on the axis, a full turn",
     [&](brix_geom_T* g) { return brix_addrevolution(on_axis, 4, origin, z_axis, 2 * pi, g); }, pi * 2, 0.01},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    reopen();
    owned solid;
    ASSERT_EQ(r.add(&solid.h), 0);
    ASSERT_EQ(sa_size(solid.h), 2u);
    EXPECT_EQ(solid.h[0], 3);
    EXPECT_NEAR(occ_volume(solid.h[1]), r.volume, r.volume * 1e-7);
    EXPECT_EQ(occ_volumes(), 1u);
    expect_exported_volume(solid.h, "solid", r.volume, r.stl_tolerance);
  }
}

TEST_F(BrixShapes, ATorusLiesAroundItsAxis)
{
  // About the x axis through (1, 2, 3): the circle spans y and z.
  const double centre[3] = {1, 2, 3}, axis[3] = {-4, 0, 0};
  owned torus;
  ASSERT_EQ(brix_addtorus(centre, axis, 2, 0.5, &torus.h), 0);
  ASSERT_EQ(brix_synchronize(), 0);
  double b[6];
  int ierr = 0;
  gmshModelGetBoundingBox(3, torus.h[1], &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_NEAR(b[0], 0.5, 1e-6);
  EXPECT_NEAR(b[3], 1.5, 1e-6);
  // OCC's boxes around a torus's curved faces are loose across its circle.
  EXPECT_LE(b[1], 2 - 2.5 + 1e-6);
  EXPECT_GE(b[4], 2 + 2.5 - 1e-6);
}

TEST_F(BrixShapes, FailuresLeaveNothingInTheModel)
{
  struct row {
    const char* what;
    std::function<res_T(brix_geom_T*)> add;
    const char* message;
  };
  const double tilted_square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0.5, 0, 1, 0};  // off one plane
  const double equal_radii_axis[3] = {0, 0, 1};
  const row rows[] = {
    {"cone of equal radii", [&](brix_geom_T* g) { return brix_addcone(origin, equal_radii_axis, 1, 1, g); },
     "Can't create cone !\n"},
    {"wedge of negative extent",
     [&](brix_geom_T* g) {
       const double size[3] = {1, -2, 3};
       return brix_addwedge(origin, size, 0, g);
     },
     "Can't create wedge !\n"},
    {"torus of negative tube", [&](brix_geom_T* g) { return brix_addtorus(origin, z_axis, 1, -0.5, g); },
     "Can't create torus !\n"},
    {"prism of a polygon off one plane", [&](brix_geom_T* g) { return brix_addprism(tilted_square, 4, z_axis, g); },
     "Can't create prism !\n"},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned geom;
    testing::internal::CaptureStderr();
    const res_T res = r.add(&geom.h);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(res, 0);
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    EXPECT_EQ(geom.h, BRIX_GEOM_NULL);
    for(int dim = 0; dim <= 3; ++dim) EXPECT_EQ(occ_entities(dim), 0u) << "dimension " << dim;
  }
}

// ---- Volume intersection, copies, mirror and scale ------------------------------------

namespace {

using box6 = std::array<double, 6>;  // xmin ymin zmin xmax ymax zmax

box6 occ_box(const int dim, const int tag)
{
  box6 b{};
  int ierr = 0;
  gmshModelOccGetBoundingBox(dim, tag, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &ierr);
  EXPECT_EQ(ierr, 0);
  return b;
}

// OCC pads boxes by its tolerance, 1e-7.
void expect_box(const box6& b, const box6& expected)
{
  for(int i = 0; i < 6; ++i) EXPECT_NEAR(b[i], expected[i], 1e-6) << "item " << i;
}

owned box_at(const double x, const double y, const double z, const double dx, const double dy, const double dz)
{
  const double corner[3] = {x, y, z}, size[3] = {dx, dy, dz};
  owned b;
  EXPECT_EQ(brix_addbox(corner, size, &b.h), 0);
  return b;
}

} // namespace

TEST_F(BrixShapes, CommonOfABoxAndASphereIsTheirLensOnly)
{
  // The unit sphere centred on a corner of the unit box: an eighth of it is common.
  const double corner[3] = {1, 1, 1};
  for(const int remove : {0, 1}) {
    SCOPED_TRACE("remove " + std::to_string(remove));
    reopen();
    owned box = box_at(0, 0, 0, 1, 1, 1), sphere, lens(handle_of({2, 99}));
    ASSERT_EQ(brix_addsphere(corner, 1, &sphere.h), 0);
    ASSERT_EQ(brix_common(box.h, sphere.h, &lens.h, remove), 0);
    ASSERT_EQ(sa_size(lens.h), 4u);
    EXPECT_EQ(lens.h[0], 2) << "appended after what the handle held";
    EXPECT_EQ(lens.h[2], 3);
    EXPECT_NEAR(occ_volume(lens.h[3]), pi / 6, 1e-9);
    EXPECT_EQ(occ_volumes(), remove ? 1u : 3u) << "no new volume but the lens";
    EXPECT_EQ(contents(box.h)[1], 1) << "inputs untouched";
    const owned lens_only(handle_of({3, lens.h[3]}));
    if(remove) expect_exported_volume(lens_only.h, "lens", pi / 6, 0.02);  // as a whole sphere
  }
  // Apart, nothing is common.
  reopen();
  owned a = box_at(0, 0, 0, 1, 1, 1), b = box_at(2, 0, 0, 1, 1, 1), none;
  EXPECT_EQ(brix_common(a.h, b.h, &none.h, 0), 0);
  EXPECT_EQ(none.h, BRIX_GEOM_NULL);
  EXPECT_EQ(occ_volumes(), 2u);
}

TEST_F(BrixShapes, CopiesAreIndependentOfTheirOriginals)
{
  owned box = box_at(0, 0, 0, 1, 2, 3), copies;
  ASSERT_EQ(brix_copy(box.h, &copies.h), 0);
  ASSERT_EQ(brix_copy(box.h, &copies.h), 0);
  ASSERT_EQ(sa_size(copies.h), 4u);
  EXPECT_EQ(copies.h[0], 3);
  EXPECT_NE(copies.h[1], box.h[1]);
  EXPECT_NE(copies.h[3], copies.h[1]);
  const owned second(handle_of({3, copies.h[3]}));
  const double shift[3] = {5, 0, 0};
  ASSERT_EQ(brix_translate(second.h, shift), 0);
  expect_box(occ_box(3, box.h[1]), {0, 0, 0, 1, 2, 3});
  expect_box(occ_box(3, copies.h[1]), {0, 0, 0, 1, 2, 3});
  expect_box(occ_box(3, copies.h[3]), {5, 0, 0, 6, 2, 3});
  // Removing the original leaves its copies whole.
  ASSERT_EQ(brix_remove(box.h), 0);
  EXPECT_NEAR(occ_volume(copies.h[3]), 6, 1e-9);
  expect_exported_volume(second.h, "moved_copy", 6, 1e-9);
}

TEST_F(BrixShapes, MirrorAndScaleMoveTheBoundingBoxAndKeepTheVolumeFacingOut)
{
  struct row {
    const char* what;
    res_T (*change)(brix_geom_T);
    box6 box;       // of the 1 x 2 x 3 box from the origin, afterwards
    double volume;  // its volume afterwards
  };
  const row rows[] = {
    {"mirror across x = -1",
     [](brix_geom_T g) {
       const double point[3] = {-1, 5, 5}, normal[3] = {-3, 0, 0};
       return brix_mirror(g, point, normal);
     },
     {-3, 0, 0, -2, 2, 3}, 6},
    {"mirror across the plane x = y",
     [](brix_geom_T g) {
       const double normal[3] = {1, -1, 0};
       return brix_mirror(g, origin, normal);
     },
     {0, 0, 0, 2, 1, 3}, 6},
    {"scale by 2, 1, 0.5 about (1, 0, 0)",
     [](brix_geom_T g) {
       const double centre[3] = {1, 0, 0}, factors[3] = {2, 1, 0.5};
       return brix_scale(g, centre, factors);
     },
     {-1, 0, 0, 1, 2, 1.5}, 6},
    {"scale by -1 along x about (1, 0, 0): a mirror",
     [](brix_geom_T g) {
       const double centre[3] = {1, 0, 0}, factors[3] = {-1, 1, 1};
       return brix_scale(g, centre, factors);
     },
     {1, 0, 0, 2, 2, 3}, 6},
    {"scale by -2 in every direction",
     [](brix_geom_T g) {
       const double factors[3] = {-2, -2, -2};
       return brix_scale(g, origin, factors);
     },
     {-2, -4, -6, 0, 0, 0}, 48},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    reopen();
    owned box = box_at(0, 0, 0, 1, 2, 3);
    const std::vector<int> before = contents(box.h);
    ASSERT_EQ(r.change(box.h), 0);
    EXPECT_EQ(contents(box.h), before) << "the entities keep their tags";
    expect_box(occ_box(3, box.h[1]), r.box);
    EXPECT_NEAR(occ_volume(box.h[1]), r.volume, 1e-9);
    expect_exported_volume(box.h, "changed", r.volume, 1e-9);
  }
}

TEST_F(BrixShapes, AMirroredCurvedSolidIsStillExportedFacingOut)
{
  // A cone and a torus, reflected: their faces' orientation turns with them.
  const double axis[3] = {0, 0, 2}, normal[3] = {1, 1, 0}, factors[3] = {1, -1, 1};
  owned cone, torus, both;
  ASSERT_EQ(brix_addcone(origin, axis, 1, 0.5, &cone.h), 0);
  const double centre[3] = {5, 0, 0};
  ASSERT_EQ(brix_addtorus(centre, z_axis, 2, 0.5, &torus.h), 0);
  ASSERT_EQ(brix_mirror(cone.h, origin, normal), 0);
  ASSERT_EQ(brix_scale(torus.h, centre, factors), 0);
  // OCC measures curved faces that a mirror or a scale made B-splines only
  // approximately; their mesh (below) encloses the right volume.
  double measured = 0;
  ASSERT_EQ(brix_measure(cone.h, &measured), 0);
  EXPECT_NEAR(measured, pi * 2 * 1.75 / 3, pi * 2 * 1.75 / 3 * 0.01);
  ASSERT_EQ(brix_concat(&both.h, cone.h), 0);
  ASSERT_EQ(brix_concat(&both.h, torus.h), 0);
  expect_exported_volume(both.h, "mirrored", pi * 2 * 1.75 / 3 + 2 * pi * pi * 2 * 0.25, 0.015);
}

// ---- Measures ---------------------------------------------------------------------------

TEST_F(BrixShapes, MeasuresAgreeWithGmshAndNeedNoSynchronisation)
{
  owned box = box_at(0, 0, 0, 1, 2, 3), ball, ring, all;
  const double centre[3] = {5, 0, 0};
  ASSERT_EQ(brix_addsphere(centre, 1, &ball.h), 0);
  ASSERT_EQ(brix_addtorus(origin, z_axis, 2, 0.5, &ring.h), 0);
  // Not synchronised: the OCC kernel's model is read.
  for(const brix_geom_T solid : {box.h, ball.h, ring.h}) {
    double volume = 0;
    ASSERT_EQ(brix_measure(solid, &volume), 0);
    EXPECT_EQ(volume, occ_volume(solid[1]));
    ASSERT_EQ(brix_concat(&all.h, solid), 0);
  }
  double total = 0;
  ASSERT_EQ(brix_measure(all.h, &total), 0);
  EXPECT_NEAR(total, 6 + 4 * pi / 3 + 2 * pi * pi * 2 * 0.25, 1e-6);
  ASSERT_EQ(brix_concat(&all.h, box.h), 0);
  double again = 0;
  ASSERT_EQ(brix_measure(all.h, &again), 0);
  EXPECT_EQ(again, total) << "an entity listed twice counts once";

  double box_of_all[6];
  ASSERT_EQ(brix_bounding_box(all.h, box_of_all), 0);
  // The sphere reaches down to z = -1 and out to x = 6, the box up to z = 3;
  // the torus spans the rest with OCC's loose box.
  const box6 ring_box = occ_box(3, ring.h[1]);
  EXPECT_LE(ring_box[0], -2.5);
  expect_box({box_of_all[0], box_of_all[1], box_of_all[2], box_of_all[3], box_of_all[4], box_of_all[5]},
             {ring_box[0], ring_box[1], -1, 6, ring_box[4], 3});

  // Two boxes: 6 about (0.5, 1, 1.5) and 1 about (10.5, 0.5, 0.5).
  owned cube = box_at(10, 0, 0, 1, 1, 1), pair;
  ASSERT_EQ(brix_concat(&pair.h, box.h), 0);
  ASSERT_EQ(brix_concat(&pair.h, cube.h), 0);
  double c[3];
  ASSERT_EQ(brix_center_of_mass(pair.h, c), 0);
  EXPECT_NEAR(c[0], (6 * 0.5 + 10.5) / 7, 1e-9);
  EXPECT_NEAR(c[1], (6 * 1 + 0.5) / 7, 1e-9);
  EXPECT_NEAR(c[2], (6 * 1.5 + 0.5) / 7, 1e-9);
  ASSERT_EQ(brix_center_of_mass(ball.h, c), 0);
  EXPECT_NEAR(c[0], 5, 1e-9);
}

TEST_F(BrixShapes, SurfacesAreMeasuredByArea)
{
  owned box = box_at(0, 0, 0, 1, 2, 3), faces;
  ASSERT_EQ(brix_synchronize(), 0);
  ASSERT_EQ(brix_boundary(box.h, &faces.h), 0);
  double area = 0, c[3];
  ASSERT_EQ(brix_measure(faces.h, &area), 0);
  EXPECT_NEAR(area, 2 * (2 + 3 + 6), 1e-9);
  ASSERT_EQ(brix_center_of_mass(faces.h, c), 0);
  EXPECT_NEAR(c[0], 0.5, 1e-9);
  EXPECT_NEAR(c[1], 1, 1e-9);
  EXPECT_NEAR(c[2], 1.5, 1e-9);
}

TEST_F(BrixShapes, MeasuresOfRemovedEntitiesAreReported)
{
  owned box = box_at(0, 0, 0, 1, 1, 1);
  ASSERT_EQ(brix_remove(box.h), 0);
  struct row {
    res_T (*measure)(brix_geom_T, double*);
    const char* message;
  };
  const row rows[] = {{brix_measure, "Measure not possible !\n"},
                      {brix_bounding_box, "Bounding box not possible !\n"},
                      {brix_center_of_mass, "Center of mass not possible !\n"}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.message);
    double out[6] = {-7, -7, -7, -7, -7, -7};
    testing::internal::CaptureStderr();
    EXPECT_NE(r.measure(box.h, out), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    EXPECT_EQ(out[0], -7) << "nothing written";
  }
}

// ---- Import ------------------------------------------------------------------------------

namespace {

// Writes the OCC model into path with gmsh (STEP or BREP: gmsh 4.8 writes
// no IGES).
void write_model(const std::string& path)
{
  int ierr = 0;
  gmshModelOccSynchronize(&ierr);
  ASSERT_EQ(ierr, 0);
  gmshWrite(path.c_str(), &ierr);
  ASSERT_EQ(ierr, 0);
}

// Turns a BREP file into an IGES file of solids (OCC's BRep mode) with
// OCC's own test harness, occt-draw. Its plugins are loaded by their
// unversioned names, which only OCC's -dev packages provide: links in a
// folder of their own stand in for them.
bool iges_from_brep(const fs::path& dir, const std::string& brep, const std::string& iges)
{
  const fs::path libs = dir / "occt_libs";
  fs::create_directory(libs);
  for(const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
    const std::string name = entry.path().filename().string();
    const size_t so = name.find(".so.");
    if(name.rfind("libTK", 0) == 0 && so != std::string::npos && name.find('.', so + 4) == std::string::npos)
      fs::create_symlink(entry.path(), libs / name.substr(0, so + 3));
  }
  const fs::path script = dir / "to_iges.tcl";
  std::ofstream(script) << "pload MODELING XSDRAW\nparam write.iges.brep.mode 1\nrestore " << brep
                        << " s\nbrepiges s " << iges << "\nexit\n";
  const std::string command = "LD_LIBRARY_PATH='" + libs.string() + "' occt-draw -b -f '" + script.string() +
                              "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0 && fs::exists(iges);
}

} // namespace

TEST_F(BrixShapes, ImportReadsTheVolumesOfStepIgesAndBrepFiles)
{
  // A wedge and a torus, written by gmsh, read back into a fresh model.
  const double wedge_size[3] = {1, 2, 3}, centre[3] = {5, 0, 0};
  owned wedge, torus;
  ASSERT_EQ(brix_addwedge(origin, wedge_size, 0.5, &wedge.h), 0);
  ASSERT_EQ(brix_addtorus(centre, z_axis, 2, 0.5, &torus.h), 0);
  const double volumes[2] = {4.5, 2 * pi * pi * 2 * 0.25};
  write_model(path("part.step"));
  write_model(path("part.brep"));
  ASSERT_TRUE(iges_from_brep(dir_, path("part.brep"), path("part.IGS"))) << "occt-draw turns BREP into IGES";
  for(const char* name : {"part.step", "part.IGS", "part.brep"}) {
    SCOPED_TRACE(name);
    reopen();
    owned before = box_at(10, 0, 0, 1, 1, 1);
    owned parts(handle_of({3, before.h[1]}));
    ASSERT_EQ(brix_import(path(name).c_str(), &parts.h), 0);
    ASSERT_EQ(sa_size(parts.h), 6u) << "appended: the box, then the file's two volumes";
    EXPECT_EQ(parts.h[2], 3);
    EXPECT_EQ(parts.h[4], 3);
    for(int i = 0; i < 2; ++i) EXPECT_NEAR(occ_volume(parts.h[3 + 2 * i]), volumes[i], volumes[i] * 1e-7);
    EXPECT_EQ(occ_volumes(), 3u);
    const owned imported(handle_of({3, parts.h[3], 3, parts.h[5]}));
    expect_exported_volume(imported.h, "imported", volumes[0] + volumes[1], 0.015);
  }
}

TEST_F(BrixShapes, ImportRefusesFilesWithoutVolumesAndLeavesTheModelAsItWas)
{
  // A model with nothing in it still makes a STEP and a BREP file.
  write_model(path("empty.step"));
  write_model(path("empty.brep"));
  std::ofstream(path("text.step")) << "a text file, not STEP\n";
  std::ofstream(path("text.iges")) << "a text file, not IGES\n";
  std::ofstream(path("text.brep")) << "a text file, not BREP\n";
  std::ofstream(path("nothing.step")).flush();
  struct row {
    const char* name;
    bool gmsh_status;  // gmsh's own status rather than brix's 1
  };
  const row rows[] = {{"missing.step", false}, {"nothing.step", false}, {"empty.step", false}, {"empty.brep", false},
                      {"text.step", true},     {"text.iges", false},    {"text.brep", false}};
  owned box = box_at(0, 0, 0, 1, 1, 1);
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    owned out(handle_of({3, box.h[1]}));
    testing::internal::CaptureStderr();
    const res_T res = brix_import(path(r.name).c_str(), &out.h);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(res, 0);
    if(!r.gmsh_status) {
      EXPECT_EQ(res, 1);
    }
    EXPECT_NE(err.find("Can't import file !\n"), std::string::npos) << err;
    EXPECT_EQ(contents(out.h), (std::vector<int>{3, box.h[1]}));
    EXPECT_EQ(occ_volumes(), 1u);
    EXPECT_EQ(occ_entities(2), 6u) << "no surface read stays behind";
  }
}
