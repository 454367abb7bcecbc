// STL export on real gmsh: the files a simulation reads must be closed,
// face outward and enclose the solid's volume.
#include "brix.h"
#include "brix_handles.h"
#include "gmsh_model.h"
#include "memory_fixture.h"
#include "stl_mesh.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {


// Opens the model in a fresh output folder; checks at the end that every
// byte came back.
class BrixStl : public MemoryFixture {
protected:
  void SetUp() override
  {
    char dir[] = "/tmp/brix_stl_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(brix_init(), 0);
  }
  void TearDown() override
  {
    EXPECT_EQ(brix_release(), 0);
    fs::remove_all(dir_);
  }

  static owned box(double x, double y, double z, double d)
  {
    const double xyz[3] = {x, y, z}, size[3] = {d, d, d};
    owned b;
    EXPECT_EQ(brix_addbox(xyz, size, &b.h), 0);
    return b;
  }
  // The prefix of files in the output folder.
  std::string prefix(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> files() const
  {
    std::vector<std::string> names;
    for(const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  stl::mesh read(const std::string& file) const { return stl::read((dir_ / file).string()); }

  fs::path dir_;
};

// What a simulation needs from a file holding whole solids.
void expect_closed_outward_solid(const stl::mesh& m, double volume, double tolerance)
{
  ASSERT_TRUE(m.parsed);
  EXPECT_EQ(m.solids.size(), 1u) << "one STL solid per file";
  EXPECT_GT(m.triangles.size(), 0u);
  EXPECT_TRUE(stl::closed_and_consistent(m)) << "every edge joins exactly two triangles, wound alike";
  EXPECT_TRUE(stl::normals_follow_winding(m));
  EXPECT_NEAR(stl::volume(m), volume, tolerance) << "positive: the normals point outward";
}

// An independent reading of a file by admesh: its volume, and whether it had
// to reverse or reconnect facets (a closed, consistent file needs neither).
struct admesh_report {
  bool ran = false;
  double volume = 0;
  int facets_reversed = -1;
  int disconnected_facets = -1;
};

admesh_report admesh(const std::string& path)
{
  admesh_report r;
  FILE* out = popen(("admesh '" + path + "' 2>/dev/null").c_str(), "r");
  if(!out) return r;
  char line[256];
  while(std::fgets(line, sizeof line, out)) {
    std::sscanf(line, " Number of parts : %*d Volume : %lf", &r.volume);
    std::sscanf(line, " Facets reversed : %d", &r.facets_reversed);
    std::sscanf(line, " Total disconnected facets : %d", &r.disconnected_facets);
  }
  r.ran = pclose(out) == 0;
  return r;
}

using gmsh_model::entities;
using mesh_snapshot = gmsh_model::snapshot;

mesh_snapshot snapshot()
{
  return gmsh_model::take();
}

std::string contents_of(const fs::path& file)
{
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(BrixStl, AdmeshReadsTheFilesAsClosedAndOutward)
{
  const owned b = box(0, 0, 0, 1);
  const double centre[3] = {3, 0, 0};
  owned ball;
  ASSERT_EQ(brix_addsphere(centre, 1, &ball.h), 0);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(b.h, prefix("box").c_str()), 0);
  ASSERT_EQ(brix_stl_export(ball.h, prefix("ball").c_str()), 0);
  struct row {
    const char* file;
    double volume, tolerance;
  };
  const row rows[] = {{"box.stl", 1, 1e-6}, {"ball.stl", 4.0 / 3 * std::numbers::pi, 0.02 * 4.2}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.file);
    const admesh_report report = admesh((dir_ / r.file).string());
    ASSERT_TRUE(report.ran);
    EXPECT_NEAR(report.volume, r.volume, r.tolerance);
    EXPECT_EQ(report.facets_reversed, 0);
    EXPECT_EQ(report.disconnected_facets, 0);
  }
}

TEST_F(BrixStl, AUnitBoxIsWrittenClosedOutwardWithVolumeOne)
{
  const owned b = box(0, 0, 0, 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(b.h, prefix("box").c_str()), 0);
  EXPECT_EQ(files(), std::vector<std::string>{"box.stl"});
  expect_closed_outward_solid(read("box.stl"), 1.0, 1e-12);
}

TEST_F(BrixStl, CurvedSolidsEncloseTheirVolumeWithinTheFacets)
{
  const double origin[3] = {0, 0, 0}, axis[3] = {0, 0, 2};
  owned sphere, cylinder;
  ASSERT_EQ(brix_addsphere(origin, 1.0, &sphere.h), 0);
  const double beside[3] = {5, 0, 0};
  ASSERT_EQ(brix_addcylinder(beside, axis, 0.5, 2 * std::numbers::pi, &cylinder.h), 0);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(sphere.h, prefix("sphere").c_str()), 0);
  ASSERT_EQ(brix_stl_export(cylinder.h, prefix("cylinder").c_str()), 0);
  // 36 elements per turn: inscribed facets lose well under 2% of the volume.
  const double sphere_volume = 4.0 / 3 * std::numbers::pi, cylinder_volume = std::numbers::pi * 0.25 * 2;
  expect_closed_outward_solid(read("sphere.stl"), sphere_volume, 0.02 * sphere_volume);
  expect_closed_outward_solid(read("cylinder.stl"), cylinder_volume, 0.02 * cylinder_volume);
  EXPECT_LT(stl::volume(read("sphere.stl")), sphere_volume) << "facets lie inside the sphere";
}

TEST_F(BrixStl, ACavityFacesOutOfTheSolid)
{
  // A box with a spherical hole inside: the hole's facets must point into
  // the hole, which is out of the solid, or the volume would come out wrong.
  const owned b = box(0, 0, 0, 2);
  const double centre[3] = {1, 1, 1};
  owned hole, solid;
  ASSERT_EQ(brix_addsphere(centre, 0.5, &hole.h), 0);
  ASSERT_EQ(brix_cut(b.h, hole.h, &solid.h, 1), 0);
  ASSERT_EQ(sa_size(solid.h), 2u);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(solid.h, prefix("hollow").c_str()), 0);
  const double expected = 8 - 4.0 / 3 * std::numbers::pi * 0.125;
  expect_closed_outward_solid(read("hollow.stl"), expected, 0.01);

  // Face by face: together the files enclose the same volume, facing out.
  ASSERT_EQ(brix_stl_export_split(solid.h, prefix("hollow").c_str()), 0);
  stl::mesh all;
  for(int i = 0; i < 7; ++i) {
    const stl::mesh face = read("hollow_" + std::to_string(i) + ".stl");
    ASSERT_TRUE(face.parsed) << i;
    all.triangles.insert(all.triangles.end(), face.triangles.begin(), face.triangles.end());
  }
  EXPECT_FALSE(fs::exists(dir_ / "hollow_7.stl")) << "six box faces and the sphere";
  EXPECT_TRUE(stl::closed_and_consistent(all));
  EXPECT_NEAR(stl::volume(all), stl::volume(read("hollow.stl")), 1e-9);
}

TEST_F(BrixStl, SplitExportWritesOneFilePerFaceInOrder)
{
  const owned b = box(0, 0, 0, 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export_split(b.h, prefix("face").c_str()), 0);
  const std::vector<std::string> expected = {"face_0.stl", "face_1.stl", "face_2.stl",
                                             "face_3.stl", "face_4.stl", "face_5.stl"};
  ASSERT_EQ(files(), expected);

  // Each file holds one flat face of the box, in the order of its boundary.
  owned faces;
  ASSERT_EQ(brix_boundary(b.h, &faces.h), 0);
  ASSERT_EQ(sa_size(faces.h), 12u);
  stl::mesh all;
  for(size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(expected[i]);
    const stl::mesh face = read(expected[i]);
    ASSERT_TRUE(face.parsed);
    EXPECT_EQ(face.solids.size(), 1u);
    EXPECT_FALSE(stl::closed_and_consistent(face)) << "one face is an open surface";
    // Its area is that of a unit square.
    double area = 0;
    for(const stl::triangle& t : face.triangles) area += stl::area(t);
    EXPECT_NEAR(area, 1.0, 1e-12);
    all.triangles.insert(all.triangles.end(), face.triangles.begin(), face.triangles.end());
  }
  // Together the six faces close the box, facing outward.
  EXPECT_TRUE(stl::closed_and_consistent(all));
  EXPECT_NEAR(stl::volume(all), 1.0, 1e-12);
}

TEST_F(BrixStl, SurfacesAreWrittenAsGiven)
{
  const owned b = box(0, 0, 0, 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  owned faces;
  ASSERT_EQ(brix_boundary(b.h, &faces.h), 0);
  ASSERT_EQ(brix_stl_export(faces.h, prefix("faces").c_str()), 0);
  ASSERT_EQ(brix_stl_export(b.h, prefix("box").c_str()), 0);
  const stl::mesh m = read("faces.stl");
  ASSERT_TRUE(m.parsed);
  EXPECT_EQ(m.solids.size(), 1u);
  EXPECT_EQ(m.triangles.size(), read("box.stl").triangles.size()) << "the same faces as the box's own export";
  EXPECT_TRUE(stl::closed_and_consistent(m));
  EXPECT_NEAR(std::abs(stl::volume(m)), 1.0, 1e-12) << "the six faces of the box";
}

TEST_F(BrixStl, ExportsInARowWriteIndependentFiles)
{
  const owned small = box(0, 0, 0, 1);
  const owned large = box(5, 0, 0, 2);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(small.h, prefix("small").c_str()), 0);
  ASSERT_EQ(brix_stl_export(large.h, prefix("large").c_str()), 0);
  expect_closed_outward_solid(read("small.stl"), 1.0, 1e-12);
  expect_closed_outward_solid(read("large.stl"), 8.0, 1e-12);
  owned both;
  ASSERT_EQ(brix_concat(&both.h, small.h), 0);
  ASSERT_EQ(brix_concat(&both.h, large.h), 0);
  ASSERT_EQ(brix_stl_export(both.h, prefix("both").c_str()), 0);
  EXPECT_NEAR(stl::volume(read("both.stl")), 9.0, 1e-12);
}

TEST_F(BrixStl, AWriteIntoAMissingFolderFailsAndKeepsWhatWasWritten)
{
  const owned b = box(0, 0, 0, 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(b.h, prefix("kept").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(brix_stl_export(b.h, prefix("missing/box").c_str()), 1);
  EXPECT_EQ(brix_stl_export_split(b.h, prefix("missing/face").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the exports write no message";
  EXPECT_EQ(files(), std::vector<std::string>{"kept.stl"});
  expect_closed_outward_solid(read("kept.stl"), 1.0, 1e-12);
}

// ---- What the exports refuse, and the mesh they keep ----------------------------

TEST_F(BrixStl, HandlesThatNameNothingToWriteAreRefusedAndTouchNoFile)
{
  const owned b = box(0, 0, 0, 1);
  const owned gone = box(5, 0, 0, 1);
  ASSERT_EQ(brix_remove(gone.h), 0);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  owned faces, twice;
  ASSERT_EQ(brix_boundary(b.h, &faces.h), 0);
  ASSERT_EQ(brix_concat(&twice.h, b.h), 0);
  ASSERT_EQ(brix_concat(&twice.h, b.h), 0);
  struct row {
    const char* name;
    std::vector<int> ints;  // empty: the handle below
    brix_geom_T handle;
  };
  const row rows[] = {
    {"a surface that does not exist", {2, 9999}, nullptr},
    {"a volume that does not exist", {3, 9999}, nullptr},
    {"a volume removed since", {}, gone.h},
    {"a real volume and one that does not exist", {3, b.h[1], 3, 9999}, nullptr},
    {"a volume after a surface", {2, faces.h[1], 3, b.h[1]}, nullptr},
    {"a surface after a volume", {3, b.h[1], 2, faces.h[1]}, nullptr},
    {"a volume listed twice: its faces cancel out", {}, twice.h},
    {"an odd number of ints", {3, b.h[1], 3}, nullptr},
    {"a curve", {1, 1}, nullptr},
  };
  // Files of those names are there already and must stay as they are.
  const std::string before = "not an STL file\n";
  for(const char* name : {"kept.stl", "kept_0.stl"}) std::ofstream(dir_ / name) << before;
  const mesh_snapshot mesh = snapshot();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    const owned geom(handle_of(r.ints));
    const brix_geom_T h = r.handle ? r.handle : geom.h;
    testing::internal::CaptureStderr();
    EXPECT_NE(brix_stl_export(h, prefix("kept").c_str()), 0);
    EXPECT_NE(brix_stl_export_split(h, prefix("kept").c_str()), 0);
    EXPECT_NE(brix_stl_export(h, prefix("fresh").c_str()), 0);
    EXPECT_NE(brix_stl_export_split(h, prefix("fresh").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "refused before gmsh could warn";
    EXPECT_EQ(files(), (std::vector<std::string>{"kept.stl", "kept_0.stl"}));
    EXPECT_EQ(contents_of(dir_ / "kept.stl"), before);
    EXPECT_EQ(contents_of(dir_ / "kept_0.stl"), before);
  }
  EXPECT_TRUE(snapshot() == mesh);
}

// The caller's mesh stays exactly as it was: the same nodes, the same
// elements in every dimension, in the same order; the files still face out.
TEST_F(BrixStl, ExportsKeepTheCallersMeshAndStillFaceOut)
{
  struct row {
    const char* name;
    std::function<owned()> build;  // meshes the scene, returns the volumes to export
    double volume;                                // enclosed by the exported volumes
  };
  const row rows[] = {
    {"a box meshed in 3-D",
     [] {
       owned b = box(0, 0, 0, 1);
       EXPECT_EQ(brix_conformal_mesh(), 0);
       int ierr = 0;
       gmshModelMeshGenerate(3, &ierr);
       EXPECT_EQ(ierr, 0);
       return b;
     },
     1.0},
    {"a refined surface mesh",
     [] {
       owned b = box(0, 0, 0, 2);
       EXPECT_EQ(brix_conformal_mesh(), 0);
       int ierr = 0;
       gmshModelMeshRefine(&ierr);
       EXPECT_EQ(ierr, 0);
       return b;
     },
     8.0},
    {"two boxes fused",
     [] {
       const owned a = box(0, 0, 0, 1), b = box(0.5, 0.5, 0.5, 1);
       owned fused;
       EXPECT_EQ(brix_fuse(a.h, b.h, &fused.h, 1), 0);
       EXPECT_EQ(brix_conformal_mesh(), 0);
       return fused;
     },
     2 - 0.125},
    {"a cylinder and a sphere",
     [] {
       const double origin[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, centre[3] = {3, 0, 0};
       owned both, c, s;
       EXPECT_EQ(brix_addcylinder(origin, axis, 0.5, 2 * std::numbers::pi, &c.h), 0);
       EXPECT_EQ(brix_addsphere(centre, 1, &s.h), 0);
       brix_concat(&both.h, c.h), brix_concat(&both.h, s.h);
       EXPECT_EQ(brix_conformal_mesh(), 0);
       return both;
     },
     std::numbers::pi * 0.25 + 4.0 / 3 * std::numbers::pi},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(brix_release(), 0);
    ASSERT_EQ(brix_init(), 0);
    const owned volumes = r.build();
    const mesh_snapshot before = snapshot();
    ASSERT_GT(before.count[2], 0u);
    ASSERT_EQ(brix_stl_export(volumes.h, prefix("whole").c_str()), 0);
    ASSERT_EQ(brix_stl_export_split(volumes.h, prefix("face").c_str()), 0);
    const mesh_snapshot after = snapshot();
    for(int dim = 0; dim < 4; ++dim) EXPECT_EQ(after.count[dim], before.count[dim]) << "dimension " << dim;
    EXPECT_TRUE(after == before) << "the same nodes and elements";
    const stl::mesh whole = read("whole.stl");
    expect_closed_outward_solid(whole, r.volume, 0.02 * r.volume);
    stl::mesh faces;
    for(int i = 0; fs::exists(dir_ / ("face_" + std::to_string(i) + ".stl")); ++i) {
      const stl::mesh face = read("face_" + std::to_string(i) + ".stl");
      faces.triangles.insert(faces.triangles.end(), face.triangles.begin(), face.triangles.end());
    }
    EXPECT_EQ(faces.triangles.size(), whole.triangles.size());
    EXPECT_NEAR(stl::volume(faces), stl::volume(whole), 1e-9);
    for(const std::string& f : files()) fs::remove(dir_ / f);
  }
}

TEST_F(BrixStl, EachPieceOfAFragmentedRowFacesOutIncludingItsInterfaces)
{
  // Three overlapping boxes in a row, fragmented: five pieces, each
  // interface shared by two of them and, as gmsh meshes it, facing out of
  // only one: the other's file takes it turned. The mesh stays exactly as it
  // was throughout.
  owned objects, pieces;
  for(int i = 0; i < 3; ++i) ASSERT_EQ(brix_concat(&objects.h, box(0.75 * i, 0, 0, 1).h), 0);
  ASSERT_EQ(brix_fragment(objects.h, BRIX_GEOM_NULL, &pieces.h, 1), 0);
  ASSERT_EQ(sa_size(pieces.h), 10u);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  const mesh_snapshot before = snapshot();
  ASSERT_EQ(brix_stl_export(pieces.h, prefix("row").c_str()), 0);
  expect_closed_outward_solid(read("row.stl"), 2.5, 1e-9);
  EXPECT_TRUE(snapshot() == before) << "an export only reads the model";

  std::vector<double> volumes;
  for(size_t p = 0; p < sa_size(pieces.h) / 2; ++p) {
    SCOPED_TRACE("piece " + std::to_string(pieces.h[2 * p + 1]));
    const owned piece(handle_of({3, pieces.h[2 * p + 1]}));
    const std::string name = "piece" + std::to_string(p);
    ASSERT_EQ(brix_stl_export_split(piece.h, prefix(name).c_str()), 0);
    stl::mesh all;
    for(int i = 0; fs::exists(dir_ / (name + "_" + std::to_string(i) + ".stl")); ++i) {
      const stl::mesh face = read(name + "_" + std::to_string(i) + ".stl");
      all.triangles.insert(all.triangles.end(), face.triangles.begin(), face.triangles.end());
    }
    EXPECT_TRUE(stl::closed_and_consistent(all));
    volumes.push_back(stl::volume(all));  // positive: outward
  }
  std::sort(volumes.begin(), volumes.end());
  const std::vector<double> expected = {0.25, 0.25, 0.5, 0.75, 0.75};
  ASSERT_EQ(volumes.size(), expected.size());
  for(size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(volumes[i], expected[i], 1e-9);
  EXPECT_TRUE(snapshot() == before) << "the model as it was";
}

TEST_F(BrixStl, ACavityFacesOutOfTheSolidAndTheMeshStaysAsItWas)
{
  // A box with a spherical hole: as gmsh 4.8 meshes it, the hole's facets
  // face into the solid. The files take them turned, also when the caller
  // has meshed the volume, whose mesh is kept as it was.
  for(const bool volume_mesh : {false, true}) {
    SCOPED_TRACE(volume_mesh ? "meshed in 3-D" : "meshed in 2-D");
    ASSERT_EQ(brix_release(), 0);
    ASSERT_EQ(brix_init(), 0);
    const owned b = box(0, 0, 0, 2);
    const double centre[3] = {1, 1, 1};
    owned hole, solid;
    ASSERT_EQ(brix_addsphere(centre, 0.5, &hole.h), 0);
    ASSERT_EQ(brix_cut(b.h, hole.h, &solid.h, 1), 0);
    ASSERT_EQ(brix_conformal_mesh(), 0);
    int ierr = 0;
    if(volume_mesh) gmshModelMeshGenerate(3, &ierr);
    ASSERT_EQ(ierr, 0);
    const mesh_snapshot before = snapshot();
    ASSERT_EQ(before.count[3] > 0, volume_mesh);
    const std::string name = volume_mesh ? "meshed3d" : "meshed2d";
    ASSERT_EQ(brix_stl_export(solid.h, prefix(name).c_str()), 0);
    ASSERT_EQ(brix_stl_export_split(solid.h, prefix(name).c_str()), 0);
    const double expected = 8 - 4.0 / 3 * std::numbers::pi * 0.125;
    const stl::mesh whole = read(name + ".stl");
    expect_closed_outward_solid(whole, expected, 0.01);
    stl::mesh faces;
    for(int i = 0; i < 7; ++i) {
      const stl::mesh face = read(name + "_" + std::to_string(i) + ".stl");
      faces.triangles.insert(faces.triangles.end(), face.triangles.begin(), face.triangles.end());
    }
    EXPECT_TRUE(stl::closed_and_consistent(faces));
    EXPECT_NEAR(stl::volume(faces), stl::volume(whole), 1e-9);
    EXPECT_TRUE(snapshot() == before) << "the caller's mesh, volume elements included";
  }
}

TEST_F(BrixStl, ASecondInitLeavesTheOpenModelAsItWas)
{
  const owned b = box(0, 0, 0, 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  const mesh_snapshot mesh = snapshot();
  testing::internal::CaptureStderr();
  EXPECT_EQ(brix_init(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't initialize gmsh !\n");
  EXPECT_TRUE(snapshot() == mesh);
  ASSERT_EQ(brix_stl_export(b.h, prefix("box").c_str()), 0) << "the box is still in the current model";
  expect_closed_outward_solid(read("box.stl"), 1.0, 1e-12);
}

// ---- Files written from the mesh read, the model only read ----------------------

namespace {

void set_option(const char* name, const double value)
{
  int ierr = 0;
  gmshOptionSetNumber(name, value, &ierr);
  EXPECT_EQ(ierr, 0) << name;
}

// The surfaces bounding one volume, as gmsh lists them.
std::vector<int> faces_of(const int volume)
{
  int pair[2] = {3, volume};
  int* out = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelGetBoundary(pair, 2, &out, &n, 1, 0, 0, &ierr);
  std::vector<int> tags;
  for(size_t i = 1; i < n; i += 2) tags.push_back(out[i]);
  std::free(out);
  EXPECT_EQ(ierr, 0);
  return tags;
}

// gmsh's own writer on the same surfaces: one physical group named as the
// solid brix names, one gmshWrite, the group removed again.
void write_through_gmsh(std::vector<int> surfaces, const std::string& file, const std::string& solid)
{
  int ierr = 0;
  const int group = gmshModelAddPhysicalGroup(2, surfaces.data(), surfaces.size(), -1, &ierr);
  gmshModelSetPhysicalName(2, group, solid.c_str(), &ierr);
  gmshWrite(file.c_str(), &ierr);
  int dimtag[2] = {2, group};
  gmshModelRemovePhysicalGroups(dimtag, 2, &ierr);
  EXPECT_EQ(ierr, 0);
}

std::string bytes_of(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The facets of the files prefix_0.stl, prefix_1.stl, ... together.
stl::mesh split_files(const fs::path& dir, const std::string& name)
{
  stl::mesh all;
  all.parsed = true;
  for(int i = 0; fs::exists(dir / (name + "_" + std::to_string(i) + ".stl")); ++i) {
    const stl::mesh face = stl::read((dir / (name + "_" + std::to_string(i) + ".stl")).string());
    all.parsed = all.parsed && face.parsed;
    all.triangles.insert(all.triangles.end(), face.triangles.begin(), face.triangles.end());
  }
  return all;
}

// A block with a hole cut out of it: the holed solid.
owned holed(const owned& block, const owned& hole)
{
  owned solid;
  EXPECT_EQ(brix_cut(block.h, hole.h, &solid.h, 1), 0);
  return solid;
}

// A block 2 on a side with a spherical cavity of radius 0.5 at its centre,
// whose wall faces into the solid as gmsh 4.8 meshes it; not meshed yet.
owned block_with_cavity()
{
  const double corner[3] = {0, 0, 0}, size[3] = {2, 2, 2}, centre[3] = {1, 1, 1};
  owned block, hole;
  EXPECT_EQ(brix_addbox(corner, size, &block.h), 0);
  EXPECT_EQ(brix_addsphere(centre, 0.5, &hole.h), 0);
  return holed(block, hole);
}

constexpr double cavity_part_volume = 8 - 4.0 / 3 * std::numbers::pi * 0.125;

} // namespace

TEST_F(BrixStl, FilesAreGmshsOwnFormatByteForByte)
{
  // Solids whose facets face out as gmsh meshes them: gmsh's own writer
  // writes the same bytes, with every option that changes them.
  struct row {
    const char* name;
    bool binary;
    double scale;
    bool recombine;  // quadrangles wherever gmsh can make them
  };
  const row rows[] = {
    {"ascii", false, 1, false},
    {"binary", true, 1, false},
    {"ascii scaled", false, 2.5, false},
    {"binary scaled", true, 1e-3, false},
    {"quadrangles", false, 1, true},
    {"quadrangles binary", true, 1, true},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(brix_release(), 0);
    ASSERT_EQ(brix_init(), 0);
    const double origin[3] = {0, 0, 0}, beside[3] = {5, 0, 0}, axis[3] = {0.3, 0.2, 2};
    owned solids, ball, rod;
    const owned b = box(-3, 0.1, 0.2, 1.5);
    ASSERT_EQ(brix_addsphere(origin, 1, &ball.h), 0);
    ASSERT_EQ(brix_addcylinder(beside, axis, 0.5, 2 * std::numbers::pi, &rod.h), 0);
    for(const brix_geom_T s : {b.h, ball.h, rod.h}) ASSERT_EQ(brix_concat(&solids.h, s), 0);
    if(r.recombine) set_option("Mesh.RecombineAll", 1);
    ASSERT_EQ(brix_conformal_mesh(), 0);
    set_option("Mesh.Binary", r.binary);
    set_option("Mesh.ScalingFactor", r.scale);
    const mesh_snapshot before = snapshot();

    fs::create_directory(dir_ / "gmsh");
    ASSERT_EQ(brix_stl_export(solids.h, prefix("all").c_str()), 0);
    std::vector<int> surfaces;
    for(size_t i = 1; i < sa_size(solids.h); i += 2)
      for(const int s : faces_of(solids.h[i])) surfaces.push_back(s);
    write_through_gmsh(surfaces, (dir_ / "gmsh" / "all.stl").string(), "all");
    EXPECT_EQ(bytes_of(dir_ / "all.stl"), bytes_of(dir_ / "gmsh" / "all.stl"));

    ASSERT_EQ(brix_stl_export_split(solids.h, prefix("face").c_str()), 0);
    for(size_t i = 0; i < surfaces.size(); ++i) {
      const std::string name = "face_" + std::to_string(i);
      write_through_gmsh({surfaces[i]}, (dir_ / "gmsh" / (name + ".stl")).string(), name);
      EXPECT_EQ(bytes_of(dir_ / (name + ".stl")), bytes_of(dir_ / "gmsh" / (name + ".stl"))) << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / ("face_" + std::to_string(surfaces.size()) + ".stl")));
    if(!r.binary) {
      // The scale applies to the corners only: the volume grows by its cube.
      const double volume = 1.5 * 1.5 * 1.5 + 4.0 / 3 * std::numbers::pi + std::numbers::pi * 0.25 * std::sqrt(4.13);
      const double scaled = volume * r.scale * r.scale * r.scale;
      expect_closed_outward_solid(read("all.stl"), scaled, 0.02 * scaled);
    }
    EXPECT_TRUE(snapshot() == before) << "the model as it was, apart from the groups gmsh's writer needed";
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(BrixStl, EachFileHoldsOneSolidNamedAfterTheFile)
{
  const owned b = box(0, 0, 0, 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  fs::create_directory(dir_ / "out");
  ASSERT_EQ(brix_stl_export(b.h, prefix("out/bracket").c_str()), 0);
  ASSERT_EQ(brix_stl_export_split(b.h, prefix("out/bracket").c_str()), 0);
  EXPECT_EQ(read("out/bracket.stl").solids, std::vector<std::string>{"bracket"});
  EXPECT_EQ(read("out/bracket_3.stl").solids, std::vector<std::string>{"bracket_3"});
  EXPECT_EQ(contents_of(dir_ / "out/bracket_3.stl").rfind("endsolid bracket_3\n"),
            contents_of(dir_ / "out/bracket_3.stl").size() - 19);
}

TEST_F(BrixStl, ACallersPhysicalGroupStaysOutOfTheFilesAndIntact)
{
  // A group "electrode" on box a, made through gmsh's API: box b's files
  // hold b alone, and the group is there as it was after every export.
  const owned a = box(0, 0, 0, 1), b = box(3, 0, 0, 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  std::vector<int> electrode = faces_of(a.h[1]);
  int ierr = 0;
  const int group = gmshModelAddPhysicalGroup(2, electrode.data(), electrode.size(), -1, &ierr);
  gmshModelSetPhysicalName(2, group, "electrode", &ierr);
  ASSERT_EQ(ierr, 0);
  const std::vector<gmsh_model::group> groups = gmsh_model::physical_groups();
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(brix_stl_export(b.h, prefix("b").c_str()), 0);
  ASSERT_EQ(brix_stl_export_split(b.h, prefix("b").c_str()), 0);
  EXPECT_EQ(gmsh_model::physical_groups(), groups);
  const stl::mesh whole = read("b.stl");
  EXPECT_EQ(whole.solids, std::vector<std::string>{"b"});
  expect_closed_outward_solid(whole, 1.0, 1e-12);
  for(const stl::triangle& t : whole.triangles)
    for(const stl::point& v : t.vertices) EXPECT_GE(v[0], 3.0) << "a facet of box a";
  for(int i = 0; i < 6; ++i) EXPECT_EQ(read("b_" + std::to_string(i) + ".stl").solids.size(), 1u) << i;
}

TEST_F(BrixStl, ModelTagsHandedOutAfterAnExportAreThoseWithoutOne)
{
  // After the same scene, with or without exports of it, gmsh hands out the
  // same tags to the next entity, node and element made through its API.
  auto next_tags = [this](const bool exported) {
    EXPECT_EQ(brix_release(), 0);
    EXPECT_EQ(brix_init(), 0);
    const owned solid = block_with_cavity();
    EXPECT_EQ(brix_conformal_mesh(), 0);
    if(exported) {
      EXPECT_EQ(brix_stl_export(solid.h, prefix("solid").c_str()), 0);
      EXPECT_EQ(brix_stl_export_split(solid.h, prefix("solid").c_str()), 0);
    }
    int ierr = 0;
    const int surface = gmshModelAddDiscreteEntity(2, -1, nullptr, 0, &ierr);
    const double xyz[9] = {5, 0, 0, 6, 0, 0, 5, 1, 0};
    gmshModelMeshAddNodes(2, surface, nullptr, 0, const_cast<double*>(xyz), 9, nullptr, 0, &ierr);
    size_t *nodes = nullptr, nodes_n = 0, *elements = nullptr, elements_n = 0;
    double *coords = nullptr, *param = nullptr;
    size_t coords_n = 0, param_n = 0;
    gmshModelMeshGetNodes(&nodes, &nodes_n, &coords, &coords_n, &param, &param_n, 2, surface, 0, 0, &ierr);
    gmshModelMeshAddElementsByType(surface, 2, nullptr, 0, nodes, nodes_n, &ierr);
    size_t* element_nodes = nullptr;
    size_t element_nodes_n = 0;
    gmshModelMeshGetElementsByType(2, &elements, &elements_n, &element_nodes, &element_nodes_n, surface, 0, 1,
                                   &ierr);
    std::vector<size_t> tags = {static_cast<size_t>(surface)};
    tags.insert(tags.end(), nodes, nodes + nodes_n);
    tags.insert(tags.end(), elements, elements + elements_n);
    std::free(nodes), std::free(coords), std::free(param), std::free(elements), std::free(element_nodes);
    EXPECT_EQ(ierr, 0);
    return tags;
  };
  const std::vector<size_t> without = next_tags(false);
  ASSERT_EQ(without.size(), 5u) << "a surface, three nodes, one triangle";
  EXPECT_EQ(next_tags(true), without);
}

TEST_F(BrixStl, RepeatedExportsKeepMemoryFlat)
{
  const owned solid = block_with_cavity();
  ASSERT_EQ(brix_conformal_mesh(), 0);
  for(int i = 0; i < 5; ++i) ASSERT_EQ(brix_stl_export(solid.h, prefix("part").c_str()), 0);
  const size_t before = mallinfo2().uordblks;
  for(int i = 0; i < 200; ++i) ASSERT_EQ(brix_stl_export(solid.h, prefix("part").c_str()), 0);
  const size_t after = mallinfo2().uordblks;
  // Each export reads about 100 kB of mesh: a leak of any part of it would show.
  EXPECT_LT(after, before + 64 * 1024) << "heap in use grew by " << (after - before) << " bytes";
}

// ---- Orientation decided from the mesh, never guessed --------------------------

TEST_F(BrixStl, AThinSlotInALargeBlockFacesIntoTheSlot)
{
  // A block 1e4 on a side holding a closed slot 1e-5 wide: the slot's walls
  // are 1e-9 of the scene's size apart. Its shell must face into the slot,
  // in the whole file and in the slot's own split files.
  const owned block = box(0, 0, 0, 1e4);
  const double corner[3] = {5000, 5000, 5000}, size[3] = {1e-5, 10, 10};
  owned slot;
  ASSERT_EQ(brix_addbox(corner, size, &slot.h), 0);
  const owned solid = holed(block, slot);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(solid.h, prefix("block").c_str()), 0);
  ASSERT_EQ(brix_stl_export_split(solid.h, prefix("block").c_str()), 0);
  const stl::mesh whole = read("block.stl");
  ASSERT_TRUE(whole.parsed);
  EXPECT_TRUE(stl::closed_and_consistent(whole));
  // The slot's facets, told apart by where they lie.
  stl::mesh slot_facets, block_facets;
  for(const stl::triangle& t : whole.triangles)
    (t.vertices[0][0] > 1 && t.vertices[0][0] < 9999 ? slot_facets : block_facets).triangles.push_back(t);
  EXPECT_TRUE(stl::closed_and_consistent(slot_facets));
  EXPECT_NEAR(stl::volume_about(slot_facets, {5000, 5005, 5005}), -1e-3, 1e-9) << "facing into the slot";
  EXPECT_NEAR(stl::volume_about(block_facets, {5000, 5000, 5000}), 1e12, 1) << "facing out of the block";
  const stl::mesh faces = split_files(dir_, "block");
  EXPECT_EQ(stl::facets(faces), stl::facets(whole)) << "the split files hold the whole file's facets";
}

TEST_F(BrixStl, AThinPlateAtTheScenesEdgeFacesOut)
{
  // A plate 1e-5 thick far from a large box, at the scene's largest x: right
  // exported with the box and exported alone.
  const owned large = box(0, 0, 0, 1e4);
  const double corner[3] = {2e4, 0, 0}, size[3] = {1e-5, 10, 10};
  owned plate, both;
  ASSERT_EQ(brix_addbox(corner, size, &plate.h), 0);
  ASSERT_EQ(brix_concat(&both.h, large.h), 0);
  ASSERT_EQ(brix_concat(&both.h, plate.h), 0);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  ASSERT_EQ(brix_stl_export(both.h, prefix("both").c_str()), 0);
  ASSERT_EQ(brix_stl_export(plate.h, prefix("plate").c_str()), 0);
  const stl::mesh alone = read("plate.stl");
  EXPECT_TRUE(stl::closed_and_consistent(alone));
  EXPECT_NEAR(stl::volume_about(alone, {2e4, 5, 5}), 1e-3, 1e-9);
  stl::mesh plate_in_both;
  for(const stl::triangle& t : read("both.stl").triangles)
    if(t.vertices[0][0] >= 2e4) plate_in_both.triangles.push_back(t);
  EXPECT_EQ(stl::facets(plate_in_both), stl::facets(alone));
}

TEST_F(BrixStl, OverlappingVolumesMeshedByGmshEachFaceOutOfTheirOwn)
{
  // Two overlapping boxes meshed through gmsh's own calls, not made to share
  // their faces: each box's faces face out of that box, alone or together.
  const owned a = box(0, 0, 0, 1), b = box(0.5, 0.25, 0.25, 1);
  owned both;
  ASSERT_EQ(brix_concat(&both.h, a.h), 0);
  ASSERT_EQ(brix_concat(&both.h, b.h), 0);
  int ierr = 0;
  gmshModelOccSynchronize(&ierr);
  gmshModelMeshGenerate(2, &ierr);
  ASSERT_EQ(ierr, 0);
  ASSERT_EQ(brix_stl_export(a.h, prefix("a").c_str()), 0);
  ASSERT_EQ(brix_stl_export(b.h, prefix("b").c_str()), 0);
  ASSERT_EQ(brix_stl_export(both.h, prefix("both").c_str()), 0);
  expect_closed_outward_solid(read("a.stl"), 1, 1e-12);
  expect_closed_outward_solid(read("b.stl"), 1, 1e-12);
  stl::mesh separately = read("a.stl");
  for(const stl::triangle& t : read("b.stl").triangles) separately.triangles.push_back(t);
  EXPECT_EQ(stl::facets(read("both.stl")), stl::facets(separately));
}

TEST_F(BrixStl, ARecombinedCavityWallIsWrittenWhole)
{
  // Quadrangles, as gmsh makes them with Mesh.RecombineAll, are written as
  // two facets each, facing into the cavity like the wall's triangles.
  const owned solid = block_with_cavity();
  set_option("Mesh.RecombineAll", 1);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  const mesh_snapshot mesh = snapshot();
  size_t quadrangles = 0, triangles = 0;
  int* types = nullptr;
  size_t types_n = 0;
  int ierr = 0;
  gmshModelMeshGetElementTypes(&types, &types_n, 2, -1, &ierr);
  for(size_t t = 0; t < types_n; ++t) (types[t] == 3 ? quadrangles : triangles) += mesh.elements[2][t].size() / (types[t] == 3 ? 5 : 4);
  std::free(types);
  ASSERT_GT(quadrangles, 0u);
  ASSERT_EQ(brix_stl_export(solid.h, prefix("part").c_str()), 0);
  ASSERT_EQ(brix_stl_export_split(solid.h, prefix("part").c_str()), 0);
  const stl::mesh whole = read("part.stl");
  EXPECT_EQ(whole.triangles.size(), triangles + 2 * quadrangles);
  expect_closed_outward_solid(whole, cavity_part_volume, 0.01);
  EXPECT_EQ(stl::facets(split_files(dir_, "part")), stl::facets(whole));
}

TEST_F(BrixStl, MeshesAFileCannotHoldAreRefusedWithoutAFile)
{
  // What cannot be written or decided: result 1, no file, the model as it was.
  struct row {
    const char* name;
    std::function<void(const owned& solid)> spoil;
  };
  const row rows[] = {
    {"second-order elements",
     [](const owned&) {
       int ierr = 0;
       gmshModelMeshSetOrder(2, &ierr);
       EXPECT_EQ(ierr, 0);
     }},
    {"a zero-area triangle added on the cavity's wall",
     [](const owned& solid) {
       // Three nodes of one edge of the cube-shaped cavity, in a row.
       std::vector<int> walls = faces_of(solid.h[1]);
       int ierr = 0;
       size_t *nodes = nullptr, nodes_n = 0;
       double *coords = nullptr, *param = nullptr;
       size_t coords_n = 0, param_n = 0;
       // The edge x = y = 0.5 of the cavity, z from 0.5 to 1.5: its nodes, ends included.
       gmshModelMeshGetNodes(&nodes, &nodes_n, &coords, &coords_n, &param, &param_n, -1, -1, 0, 0, &ierr);
       std::vector<std::pair<double, size_t>> along;  // (z, node)
       for(size_t i = 0; i < nodes_n; ++i)
         if(coords[3 * i] == 0.5 && coords[3 * i + 1] == 0.5 && coords[3 * i + 2] >= 0.5 && coords[3 * i + 2] <= 1.5)
           along.emplace_back(coords[3 * i + 2], nodes[i]);
       std::free(nodes), std::free(coords), std::free(param);
       std::sort(along.begin(), along.end());
       ASSERT_GE(along.size(), 3u);
       // The first three in a row: the triangle runs over two mesh edges of the wall.
       std::vector<size_t> row = {along[0].second, along[1].second, along[2].second};
       // On the wall x = 0.5 of the cavity.
       int wall = 0;
       for(const int w : walls) {
         double x0, y0, z0, x1, y1, z1;
         gmshModelGetBoundingBox(2, w, &x0, &y0, &z0, &x1, &y1, &z1, &ierr);
         if(x1 - x0 < 1e-6 && std::abs(x0 - 0.5) < 1e-6) wall = w;
       }
       ASSERT_NE(wall, 0);
       gmshModelMeshAddElementsByType(wall, 2, nullptr, 0, row.data(), 3, &ierr);
       EXPECT_EQ(ierr, 0);
     }},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(brix_release(), 0);
    ASSERT_EQ(brix_init(), 0);
    const owned b = box(0, 0, 0, 2);
    const owned cavity = box(0.5, 0.5, 0.5, 1);
    const owned solid = holed(b, cavity);
    set_option("Mesh.MeshSizeMax", 0.25);  // nodes along the cavity's edges
    ASSERT_EQ(brix_conformal_mesh(), 0);
    r.spoil(solid);
    const mesh_snapshot before = snapshot();
    EXPECT_EQ(brix_stl_export(solid.h, prefix("part").c_str()), 1);
    EXPECT_EQ(brix_stl_export_split(solid.h, prefix("part").c_str()), 1);
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_TRUE(snapshot() == before);
  }
}
