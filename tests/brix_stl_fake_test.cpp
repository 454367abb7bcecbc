// STL export on the recording fake of gmsh: what is checked before anything
// is written, that gmsh is only read, the files' exact bytes, which way each
// surface is written, every refusal and failure without a file, and that
// names, lists and buffers are released on every path.
#include "brix_fake.h"
#include "link_seams.h"
#include "stl_mesh.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using export_T = res_T (*)(const brix_geom_T geom, const char* prefix);
using fake_gmsh::triangle;
using face = std::vector<triangle>;
namespace fs = std::filesystem;

// The six faces of an axis-aligned cube with corner o and side d, two
// triangles each, facing out of it. Each face is cut along one diagonal or,
// with other_diagonal, the other: a ray from a triangle's centroid along
// the axis then runs exactly over the opposite face's diagonal.
std::array<face, 6> cube(const std::array<double, 3>& o, const double d, const bool other_diagonal = false)
{
  using corner = std::array<double, 3>;
  // Corners counter-clockwise seen from outside, unit cube.
  const std::array<std::array<corner, 4>, 6> quads = {{
    {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},  // z = 0
    {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},  // z = 1
    {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},  // y = 0
    {{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},  // y = 1
    {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},  // x = 0
    {{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},  // x = 1
  }};
  std::array<face, 6> faces;
  for(size_t f = 0; f < 6; ++f) {
    auto at = [&](int i) {
      const corner& c = quads[f][i];
      return corner{o[0] + d * c[0], o[1] + d * c[1], o[2] + d * c[2]};
    };
    auto tri = [&](int i, int j, int k) {
      const corner a = at(i), b = at(j), c = at(k);
      return triangle{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
    };
    faces[f] = other_diagonal && f % 2 ? face{tri(0, 1, 3), tri(1, 2, 3)} : face{tri(0, 1, 2), tri(0, 2, 3)};
  }
  return faces;
}

// The same triangles facing the other way.
face reversed(face f)
{
  for(triangle& t : f)
    for(int i = 0; i < 3; ++i) std::swap(t[3 + i], t[6 + i]);
  return f;
}

using surfaces_T = std::vector<std::pair<int, face>>;

// Surfaces 10, 11, ... holding the given faces.
surfaces_T numbered(const std::vector<face>& faces)
{
  surfaces_T surfaces;
  for(size_t i = 0; i < faces.size(); ++i) surfaces.emplace_back(10 + static_cast<int>(i), faces[i]);
  return surfaces;
}

std::vector<face> faces_of(const std::array<face, 6>& c)
{
  return {c.begin(), c.end()};
}

std::vector<int> tags_of(const surfaces_T& surfaces)
{
  std::vector<int> tags;
  for(const auto& s : surfaces) tags.push_back(s.first);
  return tags;
}

// A model of one volume per entry of volumes, each bounded by the surfaces
// of its entry (tags), with these meshes.
void script_volumes(const std::vector<std::pair<int, std::vector<int>>>& volumes, const surfaces_T& surfaces)
{
  std::vector<int> tags;
  for(const auto& [volume, bounds] : volumes) {
    tags.push_back(volume);
    fake_gmsh::volume_boundary(volume, bounds);
  }
  fake_gmsh::entities(3, tags);
  std::vector<int> all;
  for(const auto& [tag, triangles] : surfaces) {
    all.push_back(tag);
    fake_gmsh::surface_mesh(tag, triangles);
  }
  fake_gmsh::entities(2, all);
}

std::string list_of(const std::vector<int>& ints)
{
  std::string s = "[";
  for(size_t i = 0; i < ints.size(); ++i) s += (i ? "," : "") + std::to_string(ints[i]);
  return s + "], " + std::to_string(ints.size());
}

calls_T operator+(calls_T a, const calls_T& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reading the element types and the corners of surfaces holding triangles only.
calls_T mesh_reads(const std::vector<int>& surfaces)
{
  calls_T calls;
  for(int tag : surfaces) {
    calls.push_back("gmshModelMeshGetElementTypes(2, " + std::to_string(tag) + ")");
    calls.push_back("gmshModelMeshGetNodesByElementType(2, " + std::to_string(tag) + ", 0)");
  }
  return calls;
}

const calls_T option_reads = {"gmshOptionGetNumber(\"Mesh.Binary\")", "gmshOptionGetNumber(\"Mesh.ScalingFactor\")"};

// The reads of a volume export: the volumes exist, their combined boundary,
// each one's own boundary, the mesh of every surface read, the options.
calls_T volume_reads(const std::vector<int>& volumes, const std::vector<int>& surfaces)
{
  std::vector<int> pairs;
  for(int v : volumes) pairs.insert(pairs.end(), {3, v});
  calls_T calls = {"gmshModelGetEntities(3)", "gmshModelGetBoundary(" + list_of(pairs) + ", 1, 0, 0)"};
  for(int v : volumes) calls.push_back("gmshModelGetBoundary([3," + std::to_string(v) + "], 2, 0, 0, 0)");
  return calls + mesh_reads(surfaces) + option_reads;
}

calls_T surface_reads(const std::vector<int>& surfaces)
{
  return calls_T{"gmshModelGetEntities(2)"} + mesh_reads(surfaces) + option_reads;
}

// One triangle, x y z of each corner.
const face one_triangle = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};

// gmsh's text for a facet: the normal with 6 digits, the corners with 16.
std::string ascii_facet(const std::string& normal, const std::array<std::string, 3>& corners)
{
  std::string s = "facet normal " + normal + "\n  outer loop\n";
  for(const std::string& c : corners) s += "    vertex " + c + "\n";
  return s + "  endloop\nendfacet\n";
}

std::string bytes_of(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fake fixture, in a fresh folder for the files the exports write.
class BrixFakeStl : public BrixFake {
protected:
  void SetUp() override
  {
    BrixFake::SetUp();
    char dir[] = "/tmp/brix_fake_stl_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override
  {
    fs::remove_all(dir_);
    BrixFake::TearDown();
  }
  std::string prefix(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> files() const
  {
    std::set<std::string> names;
    for(const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return {names.begin(), names.end()};
  }
  stl::mesh read(const std::string& file) const { return stl::read((dir_ / file).string()); }

  fs::path dir_;
};

const std::set<std::string> reads = {"gmshModelGetEntities", "gmshModelGetBoundary", "gmshModelMeshGetElementTypes",
                                      "gmshModelMeshGetNodesByElementType", "gmshOptionGetNumber"};

// Whether every call made since the last reset only reads gmsh's model.
bool only_reads()
{
  for(const std::string& call : fake_gmsh::calls())
    if(!reads.count(call.substr(0, call.find('(')))) return false;
  return true;
}

} // namespace

TEST_F(BrixFakeStl, WholeExportOfSurfacesWritesTheirTrianglesInGmshsFormat)
{
  open();
  fake_gmsh::entities(2, {5, 6, 7, 8});
  // Written in increasing tag order, as gmsh writes the surfaces of a group.
  fake_gmsh::surface_mesh(7, {{0, 0, 0, 0.1, 0, 0, 0, 0.2, 0}});
  fake_gmsh::surface_mesh(5, {{0, 0, 1, 0, 1, 1, 1, 0, 1}});
  fake_gmsh::surface_mesh(6, {{1e-7, 2.5, 1, 1.0 / 3, 2.5, 1, 1e6, 3.5, 1}});
  owned geom(handle_of({2, 7, 2, 5, 2, 6}));
  ASSERT_EQ(brix_stl_export(geom.h, prefix("part").c_str()), 0);
  EXPECT_EQ(fake_gmsh::calls(), surface_reads({5, 6, 7}));
  EXPECT_EQ(bytes_of(dir_ / "part.stl"), "solid part\n" + ascii_facet("0 0 -1", {"0 0 1", "0 1 1", "1 0 1"}) +
                                           ascii_facet("0 0 1", {"1e-07 2.5 1", "0.3333333333333333 2.5 1", "1000000 3.5 1"}) +
                                           ascii_facet("0 0 1", {"0 0 0", "0.1 0 0", "0 0.2 0"}) +
                                           "endsolid part\n");
  EXPECT_EQ(files(), std::vector<std::string>{"part.stl"}) << "no temporary file is left";
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, BinaryAndScaledFilesFollowGmshsOptions)
{
  open();
  fake_gmsh::entities(2, {5});
  fake_gmsh::surface_mesh(5, one_triangle);
  owned geom(handle_of({2, 5}));
  struct row {
    const char* name;
    double binary, scale;
    std::string expected;
  };
  std::string binary(80, '\0');
  std::memcpy(binary.data(), "part", 4);
  const uint32_t one = 1;
  binary.append(reinterpret_cast<const char*>(&one), 4);
  const float facet[12] = {0, 0, 1, 0, 0, 0, 2.5f, 0, 0, 0, 2.5f, 0};
  binary.append(reinterpret_cast<const char*>(facet), sizeof facet);
  binary.append(2, '\0');
  const row rows[] = {
    {"ascii, scaled", 0, 2.5, "solid part\n" + ascii_facet("0 0 1", {"0 0 0", "2.5 0 0", "0 2.5 0"}) + "endsolid part\n"},
    {"binary, scaled", 1, 2.5, binary},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::option("Mesh.Binary", r.binary);
    fake_gmsh::option("Mesh.ScalingFactor", r.scale);
    ASSERT_EQ(brix_stl_export(geom.h, prefix("part").c_str()), 0);
    EXPECT_EQ(bytes_of(dir_ / "part.stl"), r.expected);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, VolumeExportReadsOnlyAndWritesTheCombinedBoundary)
{
  open();
  // Two boxes side by side, each surface facing out.
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 1));
  for(const face& f : cube({5, 0, 0}, 1)) faces.push_back(f);
  const surfaces_T surfaces = numbered(faces);
  script_volumes({{1, {10, 11, 12, 13, 14, 15}}, {2, {16, 17, 18, 19, 20, 21}}}, surfaces);
  // Longer than the string's inline buffer: the name lives on the heap.
  fs::create_directories(dir_ / "results/run_0042");
  const std::string long_prefix = prefix("results/run_0042/solid_surfaces");
  owned geom(handle_of({3, 1, 3, 2}));
  ASSERT_EQ(brix_stl_export(geom.h, long_prefix.c_str()), 0);
  EXPECT_EQ(fake_gmsh::calls(), volume_reads({1, 2}, tags_of(surfaces)));
  EXPECT_EQ(fake_gmsh::list_pointers().at(0), geom.h) << "the handle reaches gmsh without a copy";
  EXPECT_EQ(contents(geom.h), (std::vector<int>{3, 1, 3, 2}));
  const stl::mesh m = stl::read(long_prefix + ".stl");
  EXPECT_EQ(m.solids, std::vector<std::string>{"solid_surfaces"});
  EXPECT_EQ(m.triangles.size(), 24u);
  EXPECT_NEAR(stl::volume(m), 2, 1e-12);
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, ExportsOnlyReadTheModel)
{
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 1));
  faces[2] = reversed(faces[2]);
  for(const face& f : cube({0.25, 0.25, 0.25}, 0.5)) faces.push_back(f);  // a cavity, facing out of it
  const surfaces_T surfaces = numbered(faces);
  struct row {
    const char* name;
    std::vector<int> geom;
    export_T exporter;
  };
  const row rows[] = {
    {"surfaces, whole", {2, 10, 2, 11}, brix_stl_export},
    {"surfaces, split", {2, 10, 2, 11}, brix_stl_export_split},
    {"a holed volume, whole", {3, 1}, brix_stl_export},
    {"a holed volume, split", {3, 1}, brix_stl_export_split},
    {"a volume that does not exist", {3, 9}, brix_stl_export},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    script_volumes({{1, tags_of(surfaces)}}, surfaces);
    owned geom(handle_of(r.geom));
    r.exporter(geom.h, prefix("part").c_str());
    EXPECT_FALSE(fake_gmsh::calls().empty());
    EXPECT_TRUE(only_reads()) << testing::PrintToString(fake_gmsh::calls());
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, EachShellOfAVolumeFacesTheRightWay)
{
  // However gmsh meshed them, the outer shell faces out of the volume and a
  // cavity's shell into the cavity: the files hold the same facets, each
  // facing the right way.
  struct row {
    const char* name;
    std::vector<face> faces;
  };
  const auto box = faces_of(cube({0, 0, 0}, 1));
  std::vector<face> cavity_right, cavity_wrong;  // facing into the cavity, or out of it
  for(const face& f : cube({0.25, 0.25, 0.25}, 0.5)) {
    cavity_right.push_back(reversed(f));
    cavity_wrong.push_back(f);
  }
  auto with = [](std::vector<face> faces, const std::vector<face>& more) {
    faces.insert(faces.end(), more.begin(), more.end());
    return faces;
  };
  std::vector<face> one_face_in = box, all_in;
  one_face_in[3] = reversed(box[3]);
  for(const face& f : box) all_in.push_back(reversed(f));
  const row rows[] = {
    {"a box facing out", box},
    {"a face turned in", one_face_in},
    {"every face turned in", all_in},
    {"a cavity facing into itself", with(box, cavity_right)},
    {"a cavity facing out of itself", with(box, cavity_wrong)},
    {"all of it the wrong way", with(all_in, cavity_wrong)},
  };
  const std::vector<face> expected_box = box, expected_holed = with(box, cavity_right);
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    const surfaces_T surfaces = numbered(r.faces);
    script_volumes({{1, tags_of(surfaces)}}, surfaces);
    owned geom(handle_of({3, 1}));
    ASSERT_EQ(brix_stl_export(geom.h, prefix("whole").c_str()), 0);
    ASSERT_EQ(brix_stl_export_split(geom.h, prefix("face").c_str()), 0);
    stl::mesh expected;
    for(const face& f : r.faces.size() == 6 ? expected_box : expected_holed)
      for(const triangle& t : f) expected.triangles.push_back({{}, {{{t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]}}}});
    const stl::mesh whole = read("whole.stl");
    EXPECT_EQ(stl::facets(whole), stl::facets(expected));
    EXPECT_TRUE(stl::normals_follow_winding(whole));
    stl::mesh split;
    for(size_t i = 0; i < r.faces.size(); ++i)
      for(const stl::triangle& t : read("face_" + std::to_string(i) + ".stl").triangles) split.triangles.push_back(t);
    EXPECT_EQ(stl::facets(split), stl::facets(expected));
    for(const std::string& f : files()) fs::remove(dir_ / f);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, QuadranglesAreWrittenAsTwoFacetsAsGmshSplitsThem)
{
  // A box whose top is one quadrangle: corners a b c d give facets a b c
  // and a c d, both with the normal of a b c; turned, a d c and a c b.
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 1));
  const fake_gmsh::quadrangle top = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};  // facing out (+z)
  fake_gmsh::quadrangle top_in = top;
  std::swap_ranges(top_in.begin() + 3, top_in.begin() + 6, top_in.begin() + 9);  // a d c b: facing in
  struct row {
    const char* name;
    fake_gmsh::quadrangle quad;
    std::string expected;
  };
  const row rows[] = {
    {"facing out", top,
     ascii_facet("0 0 1", {"0 0 1", "1 0 1", "1 1 1"}) + ascii_facet("0 0 1", {"0 0 1", "1 1 1", "0 1 1"})},
    {"facing in, turned", top_in,
     ascii_facet("0 0 1", {"0 0 1", "1 0 1", "1 1 1"}) + ascii_facet("0 0 1", {"0 0 1", "1 1 1", "0 1 1"})},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    surfaces_T surfaces = numbered(faces);
    surfaces[1].second.clear();  // the top: the quadrangle alone
    script_volumes({{1, tags_of(surfaces)}}, surfaces);
    fake_gmsh::surface_mesh(11, {}, {r.quad});
    owned geom(handle_of({3, 1}));
    ASSERT_EQ(brix_stl_export_split(geom.h, prefix("face").c_str()), 0);
    EXPECT_EQ(bytes_of(dir_ / "face_1.stl"), "solid face_1\n" + r.expected + "endsolid face_1\n");
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, WhatCannotBeWrittenOrDecidedIsRefusedWithoutAFile)
{
  const auto box = faces_of(cube({0, 0, 0}, 1));
  struct row {
    const char* name;
    std::vector<face> faces;
    std::vector<int> geom;
    std::function<void()> spoil;  // after the meshes are scripted
    calls_T calls = {};           // when refused before any mesh is read: every call made
  };
  std::vector<face> open_box(box.begin(), box.end() - 1);
  std::vector<face> disagreeing = box;
  disagreeing[4] = {box[4][0], reversed(box[4])[1]};
  const face flat = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};
  const row rows[] = {
    {"a shell with an open edge", open_box, {3, 1}, [] {}},
    {"facets of one surface that disagree", disagreeing, {3, 1}, [] {}},
    {"a shell enclosing no volume", {flat, reversed(flat)}, {3, 1}, [] {}},
    {"a surface of second-order triangles", box, {3, 1}, [] { fake_gmsh::element_types(12, {9}); }},
    {"triangles and second-order triangles", box, {3, 1}, [] { fake_gmsh::element_types(15, {2, 9}); }},
    {"a surface without elements", box, {3, 1}, [] { fake_gmsh::element_types(13, {}); }},
    {"a surface exported alone without elements", box, {2, 10, 2, 13}, [] { fake_gmsh::element_types(13, {}); }},
    {"a surface exported alone with points only", box, {2, 13}, [] { fake_gmsh::element_types(13, {15}); }},
    // gmsh would only warn and leave an empty file.
    {"a volume that does not exist", box, {3, 1, 3, 9999}, [] {}, {"gmshModelGetEntities(3)"}},
    {"a surface that does not exist", box, {2, 10, 2, 9999}, [] {}, {"gmshModelGetEntities(2)"}},
    // A volume listed twice cancels out of the combined boundary.
    {"surfaces that cancel out", box, {3, 1, 3, 1}, [] {},
     {"gmshModelGetEntities(3)", "gmshModelGetBoundary([3,1,3,1], 4, 1, 0, 0)",
      "gmshModelGetBoundary([3,1], 2, 0, 0, 0)", "gmshModelGetBoundary([3,1], 2, 0, 0, 0)"}},
  };
  const export_T exporters[] = {brix_stl_export, brix_stl_export_split};
  open();
  for(const row& r : rows) {
    for(const export_T exporter : exporters) {
      SCOPED_TRACE(r.name);
      fake_gmsh::reset();
      const surfaces_T surfaces = numbered(r.faces);
      script_volumes({{1, tags_of(surfaces)}}, surfaces);
      r.spoil();
      std::ofstream(dir_ / "part.stl") << "kept\n";
      owned geom(handle_of(r.geom));
      EXPECT_EQ(exporter(geom.h, prefix("part").c_str()), 1);
      EXPECT_EQ(files(), std::vector<std::string>{"part.stl"}) << "no file, not even the first of a split export";
      EXPECT_EQ(bytes_of(dir_ / "part.stl"), "kept\n");
      EXPECT_TRUE(only_reads());
      if(!r.calls.empty()) {
        EXPECT_EQ(fake_gmsh::calls(), r.calls);
      }
    }
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, SplitExportWritesOneFilePerSurfaceInOrder)
{
  struct row {
    const char* name;
    std::vector<int> geom;
    std::vector<int> written;
  };
  const surfaces_T box = numbered(faces_of(cube({0, 0, 0}, 1)));
  const row rows[] = {
    {"surfaces, in the handle's order", {2, 12, 2, 10, 2, 11}, {12, 10, 11}},
    {"volumes", {3, 1}, {10, 11, 12, 13, 14, 15}},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    script_volumes({{1, tags_of(box)}}, box);
    owned geom(handle_of(r.geom));
    EXPECT_EQ(brix_stl_export_split(geom.h, prefix("part").c_str()), 0);
    std::vector<std::string> expected;
    for(size_t i = 0; i < r.written.size(); ++i) {
      const std::string name = "part_" + std::to_string(i);
      expected.push_back(name + ".stl");
      const stl::mesh m = read(name + ".stl");
      EXPECT_EQ(m.solids, std::vector<std::string>{name});
      const face& f = box[static_cast<size_t>(r.written[i] - 10)].second;
      ASSERT_EQ(m.triangles.size(), f.size());
      EXPECT_EQ(m.triangles[0].vertices[1][0], f[0][3]) << "surface " << r.written[i];
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
    for(const std::string& f : files()) fs::remove(dir_ / f);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, ExportsRefuseHandlesThatNameNoSurfacesOfOneDimension)
{
  struct exporter {
    const char* name;
    export_T function;
  };
  const exporter exporters[] = {{"whole", brix_stl_export}, {"split", brix_stl_export_split}};
  struct row {
    const char* name;
    std::vector<int> ints;
  };
  const row handles[] = {
    {"emptied", {}},
    {"an odd number of ints", {3, 1, 3}},
    {"a volume after a surface", {2, 5, 3, 1}},
    {"a surface after a volume", {3, 1, 2, 5}},
    {"a point", {0, 1}},
    {"a curve", {1, 1}},
    {"a dimension of 7", {7, 1}},
  };
  const std::string part = prefix("part");
  owned volume(handle_of({3, 1}));
  for(const exporter& e : exporters) {
    SCOPED_TRACE(e.name);
    // The model is closed: gmsh would report the write as done and write nothing.
    EXPECT_EQ(e.function(volume.h, part.c_str()), 1);
    open();
    EXPECT_EQ(e.function(BRIX_GEOM_NULL, part.c_str()), 1);
    EXPECT_EQ(e.function(volume.h, nullptr), 1);
    // Prefixes that name no file: "" would write "_0.stl", "out/" the hidden "out/.stl".
    EXPECT_EQ(e.function(volume.h, ""), 1);
    EXPECT_EQ(e.function(volume.h, "out/"), 1);
    for(const row& h : handles) {
      SCOPED_TRACE(h.name);
      owned geom(handle_of(h.ints));
      if(h.ints.empty()) sa_push(geom.h, 3), sa_clear(geom.h);
      EXPECT_EQ(e.function(geom.h, part.c_str()), 1);
    }
    EXPECT_EQ(fake_gmsh::calls(), calls_T{}) << "refused before gmsh is asked anything";
    EXPECT_EQ(files(), std::vector<std::string>{});
    close();
    fake_gmsh::reset();
  }
  EXPECT_EQ(messages(), "") << "the exports write no message";
}

TEST_F(BrixFakeStl, AFailingReadStopsTheExportWithGmshsStatusAndNoFile)
{
  const surfaces_T box = numbered(faces_of(cube({0, 0, 0}, 1)));
  const calls_T all = volume_reads({1}, tags_of(box));
  struct row {
    const char* failing;
    int nth;
  };
  const row rows[] = {
    {"gmshModelGetEntities", 1},
    {"gmshModelGetBoundary", 1},
    {"gmshModelGetBoundary", 2},
    {"gmshModelMeshGetElementTypes", 4},
    {"gmshModelMeshGetNodesByElementType", 6},
    {"gmshOptionGetNumber", 1},
    {"gmshOptionGetNumber", 2},
  };
  const export_T exporters[] = {brix_stl_export, brix_stl_export_split};
  open();
  for(const row& r : rows) {
    for(const export_T exporter : exporters) {
      SCOPED_TRACE(std::string(r.failing) + " #" + std::to_string(r.nth));
      fake_gmsh::reset();
      script_volumes({{1, tags_of(box)}}, box);
      owned geom(handle_of({3, 1}));
      fake_gmsh::fail(r.failing, 8, r.nth);
      EXPECT_EQ(exporter(geom.h, prefix("part").c_str()), 8);
      EXPECT_EQ(files(), std::vector<std::string>{});
      // Stopped at the failing call, or for the options read both.
      const calls_T& made = fake_gmsh::calls();
      ASSERT_LE(made.size(), all.size());
      EXPECT_EQ(made, calls_T(all.begin(), all.begin() + static_cast<long>(made.size())));
      EXPECT_EQ(made.back().rfind(r.failing, 0), 0u);
    }
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, AFileThatCannotBeMadeFailsWithoutAFile)
{
  open();
  fake_gmsh::entities(2, {5});
  fake_gmsh::surface_mesh(5, one_triangle);
  owned geom(handle_of({2, 5}));
  EXPECT_EQ(brix_stl_export(geom.h, prefix("missing/part").c_str()), 1);
  EXPECT_EQ(brix_stl_export_split(geom.h, prefix("missing/part").c_str()), 1);
  EXPECT_EQ(files(), std::vector<std::string>{});
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, MemoryTheExportCannotGetIsAResultNotAStop)
{
  // The export's own buffers and names ask mem_alloc: refusing each request
  // in turn, until the export needs no more, fails the export with 1, leaves
  // no file and gives back every byte.
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 1));
  faces[1] = reversed(faces[1]);
  const surfaces_T surfaces = numbered(faces);
  const export_T exporters[] = {brix_stl_export, brix_stl_export_split};
  open();
  static int refuse_at, seen;
  for(const export_T exporter : exporters) {
    bool done = false;
    for(refuse_at = 1; !done && refuse_at < 200; ++refuse_at) {
      SCOPED_TRACE("request " + std::to_string(refuse_at));
      fake_gmsh::reset();
      script_volumes({{1, tags_of(surfaces)}}, surfaces);
      owned geom(handle_of({3, 1}));
      const size_t memory = mem_allocated_size();
      seen = 0;
      mem_alloc_seam.set_gate([] { return ++seen != refuse_at; });
      const res_T res = exporter(geom.h, prefix("part").c_str());
      mem_alloc_seam.set_gate(nullptr);
      EXPECT_EQ(mem_allocated_size(), memory);
      done = seen < refuse_at;  // the export asked for less: it had everything
      if(done) {
        EXPECT_EQ(res, 0);
      } else {
        EXPECT_EQ(res, 1);
        EXPECT_EQ(files(), std::vector<std::string>{});
      }
    }
    EXPECT_TRUE(done);
    EXPECT_GT(refuse_at, 5) << "the export asks for its buffers";
    for(const std::string& f : files()) fs::remove(dir_ / f);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFakeStl, AVolumeEnclosedByTheOthersIsNotRead)
{
  // Nested cubes 1, 2, 3, each filling the cavity of the one around it:
  // exported together only cube 1's outer faces are written, so only volume
  // 1 is oriented, on its outer faces and its cavity's (cube 2's) faces;
  // cube 3's faces, bounding volumes 2 and 3 alone, are never read.
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 4));
  for(const face& f : cube({1, 1, 1}, 2)) faces.push_back(f);
  for(const face& f : cube({1.5, 1.5, 1.5}, 1)) faces.push_back(f);
  const surfaces_T surfaces = numbered(faces);
  const std::vector<int> outer = {10, 11, 12, 13, 14, 15}, middle = {16, 17, 18, 19, 20, 21},
                         inner = {22, 23, 24, 25, 26, 27};
  std::vector<int> first = outer, second = middle;
  first.insert(first.end(), middle.begin(), middle.end());
  second.insert(second.end(), inner.begin(), inner.end());
  open();
  script_volumes({{1, first}, {2, second}, {3, inner}}, surfaces);
  owned geom(handle_of({3, 1, 3, 2, 3, 3}));
  ASSERT_EQ(brix_stl_export(geom.h, prefix("nested").c_str()), 0);
  calls_T expected = {"gmshModelGetEntities(3)", "gmshModelGetBoundary([3,1,3,2,3,3], 6, 1, 0, 0)",
                      "gmshModelGetBoundary([3,1], 2, 0, 0, 0)", "gmshModelGetBoundary([3,2], 2, 0, 0, 0)",
                      "gmshModelGetBoundary([3,3], 2, 0, 0, 0)"};
  expected = expected + mesh_reads(first) + option_reads;
  EXPECT_EQ(fake_gmsh::calls(), expected);
  const stl::mesh m = read("nested.stl");
  EXPECT_EQ(m.triangles.size(), 12u);
  EXPECT_NEAR(stl::volume(m), 64, 1e-12);
  EXPECT_EQ(messages(), "");
}
