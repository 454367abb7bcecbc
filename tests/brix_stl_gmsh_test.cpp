// STL export on real gmsh: the files a simulation reads must be closed,
// face outward and enclose the solid's volume.
#include "brix.h"
#include "brix_handles.h"
#include "gmsh_compat.h"
#include "memory_fixture.h"
#include "stl_mesh.h"

#include <gtest/gtest.h>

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


// Opens the model in a fresh output folder; checks at the end that no
// physical group outlived an export and that every byte came back.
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
    EXPECT_EQ(physical_groups(), 0u) << "a physical group outlived an export";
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

  static size_t physical_groups()
  {
    int* dimtags = nullptr;
    size_t n = 0;
    int ierr = 0;
    gmshModelGetPhysicalGroups(&dimtags, &n, -1, &ierr);
    std::free(dimtags);
    EXPECT_EQ(ierr, 0);
    return n / 2;
  }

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

// The whole mesh as gmsh holds it: every node with its coordinates, and
// every element of every dimension with its nodes in order.
struct mesh_snapshot {
  std::vector<size_t> nodes;
  std::vector<double> coords;
  std::vector<std::vector<size_t>> elements[4];  // per dimension, per element type: tags, then nodes
  size_t count[4] = {};                           // elements per dimension
  bool operator==(const mesh_snapshot& o) const
  {
    return nodes == o.nodes && coords == o.coords && std::equal(elements, elements + 4, o.elements);
  }
};

mesh_snapshot snapshot()
{
  mesh_snapshot m;
  int ierr = 0;
  size_t *tags = nullptr, n = 0, *el = nullptr, el_n = 0, *nodes = nullptr, nodes_n = 0;
  double *coords = nullptr, *param = nullptr;
  size_t coords_n = 0, param_n = 0;
  gmshModelMeshGetNodes(&tags, &n, &coords, &coords_n, &param, &param_n, -1, -1, 0, 0, &ierr);
  m.nodes.assign(tags, tags + n);
  m.coords.assign(coords, coords + coords_n);
  std::free(tags), std::free(coords), std::free(param);
  for(int dim = 0; dim < 4; ++dim) {
    int* types = nullptr;
    size_t types_n = 0;
    gmshModelMeshGetElementTypes(&types, &types_n, dim, -1, &ierr);
    for(size_t t = 0; t < types_n; ++t) {
      gmshModelMeshGetElementsByType(types[t], &el, &el_n, &nodes, &nodes_n, -1, 0, 1, &ierr);
      std::vector<size_t> all(el, el + el_n);
      all.insert(all.end(), nodes, nodes + nodes_n);
      m.elements[dim].push_back(all);
      m.count[dim] += el_n;
      std::free(el), std::free(nodes);
    }
    std::free(types);
  }
  EXPECT_EQ(ierr, 0);
  return m;
}

// The tags of the model's entities of one dimension.
std::vector<int> entities(const int dim)
{
  int* pairs = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelGetEntities(&pairs, &n, dim, &ierr);
  std::vector<int> tags;
  for(size_t i = 1; i < n; i += 2) tags.push_back(pairs[i]);
  std::free(pairs);
  EXPECT_EQ(ierr, 0);
  return tags;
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
  testing::internal::CaptureStderr();  // gmsh's own error lines
  EXPECT_NE(brix_stl_export(b.h, prefix("missing/box").c_str()), 0);
  EXPECT_NE(brix_stl_export_split(b.h, prefix("missing/face").c_str()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(files(), std::vector<std::string>{"kept.stl"});
  expect_closed_outward_solid(read("kept.stl"), 1.0, 1e-12);
  // Tear-down checks that the groups of the failed writes are gone too.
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
  // Tear-down checks that no physical group was left behind.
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
  // only one: the other's file takes it turned. The whole row's own boundary
  // faces out as it is. The mesh stays exactly as it was throughout.
  owned objects, pieces;
  for(int i = 0; i < 3; ++i) ASSERT_EQ(brix_concat(&objects.h, box(0.75 * i, 0, 0, 1).h), 0);
  ASSERT_EQ(brix_fragment(objects.h, BRIX_GEOM_NULL, &pieces.h, 1), 0);
  ASSERT_EQ(sa_size(pieces.h), 10u);
  ASSERT_EQ(brix_conformal_mesh(), 0);
  const mesh_snapshot before = snapshot();
  const std::vector<int> before_surfaces = entities(2);
  ASSERT_EQ(brix_stl_export(pieces.h, prefix("row").c_str()), 0);
  expect_closed_outward_solid(read("row.stl"), 2.5, 1e-9);
  EXPECT_TRUE(snapshot() == before) << "the outer faces needed no meshing";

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
  if(!gmsh_compat::orientation_turns_mesh) {
    EXPECT_TRUE(snapshot() == before) << "the turned interfaces came from stand-ins, not from meshing again";
  }
  EXPECT_EQ(entities(2), before_surfaces) << "no stand-in is left";
}

TEST_F(BrixStl, ACavityFacesOutOfTheSolidAndTheMeshStaysAsItWas)
{
  // A box with a spherical hole: as gmsh 4.8 meshes it, the hole's facets
  // face into the solid. The files take them turned, from a stand-in, also
  // when the caller has meshed the volume, whose mesh is kept as it was.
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
    const std::vector<int> before_surfaces = entities(2);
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
    if(!gmsh_compat::orientation_turns_mesh) {
      EXPECT_TRUE(snapshot() == before) << "the caller's mesh, volume elements included";
    }
    EXPECT_EQ(entities(2), before_surfaces) << "no stand-in is left";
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
