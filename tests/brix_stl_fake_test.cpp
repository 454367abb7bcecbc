// STL export on the recording fake of gmsh: what is checked before anything
// is written, which surfaces go into which file, the order of the calls, the
// temporary physical groups, every failure stop, and that names and lists
// are released on every path.
#include "brix_fake.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using export_T = res_T (*)(const brix_geom_T geom, const char* prefix);
using fake_gmsh::triangle;
using face = std::vector<triangle>;

constexpr bool turns_mesh = gmsh_compat::orientation_turns_mesh;

const char part[] = "part";
// Longer than the string's inline buffer: the name lives on the heap.
const char long_prefix[] = "results/run_0042/solid_surfaces";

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

// A model whose volumes are bounded, as a whole, by these meshed surfaces.
void script_volumes(const std::vector<int>& volumes, const surfaces_T& surfaces)
{
  fake_gmsh::entities(3, volumes);
  std::vector<int> boundary;
  for(const auto& [tag, triangles] : surfaces) {
    boundary.insert(boundary.end(), {2, tag});
    fake_gmsh::surface_mesh(tag, triangles);
  }
  fake_gmsh::returns("gmshModelGetBoundary", boundary);
}

std::string list_of(const std::vector<int>& ints)
{
  std::string s = "[";
  for(size_t i = 0; i < ints.size(); ++i) s += (i ? "," : "") + std::to_string(ints[i]);
  return s + "], " + std::to_string(ints.size());
}

std::vector<int> volume_pairs(const std::vector<int>& volumes)
{
  std::vector<int> pairs;
  for(int v : volumes) pairs.insert(pairs.end(), {3, v});
  return pairs;
}

calls_T operator+(calls_T a, const calls_T& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reading the corners of the surfaces' triangles.
calls_T mesh_reads(const std::vector<int>& surfaces)
{
  calls_T calls;
  for(int tag : surfaces) calls.push_back("gmshModelMeshGetNodesByElementType(2, " + std::to_string(tag) + ", 0)");
  return calls;
}

calls_T orientation(const std::vector<int>& volumes)
{
  calls_T calls;
  for(int v : volumes) calls.push_back("gmshModelMeshSetOutwardOrientation(" + std::to_string(v) + ")");
  return calls;
}

// The checks of a volume export whose surfaces face out already: the
// volumes exist, their boundary, their meshes; since 4.9 the orientation
// calls, which turn the mesh in place.
calls_T volume_checks(const std::vector<int>& volumes, const std::vector<int>& surfaces)
{
  return calls_T{"gmshModelGetEntities(3)", "gmshModelGetBoundary(" + list_of(volume_pairs(volumes)) + ", 1, 0, 0)"} +
         mesh_reads(surfaces) + (turns_mesh ? orientation(volumes) : calls_T{});
}

calls_T surface_checks(const std::vector<int>& surfaces)
{
  return calls_T{"gmshModelGetEntities(2)"} + mesh_reads(surfaces);
}

// Group, write and removal of one file; the fake numbers groups 1, 2, ...
calls_T one_file(const std::string& tags_list, const std::string& file, int group)
{
  return {"gmshModelAddPhysicalGroup(2, " + tags_list + ", -1)", "gmshWrite(\"" + file + "\")",
          "gmshModelRemovePhysicalGroups([2," + std::to_string(group) + "], 2)"};
}

const face one_triangle = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};

} // namespace

TEST_F(BrixFake, WholeExportOfSurfacesPutsEveryPairInOneGroup)
{
  open();
  fake_gmsh::entities(2, {5, 6, 7, 8});
  for(int tag : {5, 6, 7}) fake_gmsh::surface_mesh(tag, one_triangle);
  owned geom(handle_of({2, 5, 2, 6, 2, 7}));
  EXPECT_EQ(brix_stl_export(geom.h, part), 0);
  EXPECT_EQ(fake_gmsh::calls(), surface_checks({5, 6, 7}) + one_file("[5,6,7], 3", "part.stl", 1));
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, WholeExportOfVolumesWritesTheirBoundary)
{
  open();
  owned geom(handle_of({3, 1, 3, 2}));
  // Two boxes side by side: their outer faces, all facing out.
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 1));
  for(const face& f : cube({5, 0, 0}, 1)) faces.push_back(f);
  const surfaces_T surfaces = numbered(faces);
  script_volumes({1, 2}, surfaces);
  fake_gmsh::returns_tag("gmshModelAddPhysicalGroup", 42);
  EXPECT_EQ(brix_stl_export(geom.h, long_prefix), 0);
  EXPECT_EQ(fake_gmsh::calls(), volume_checks({1, 2}, tags_of(surfaces)) +
                                  one_file("[10,11,12,13,14,15,16,17,18,19,20,21], 12",
                                           std::string(long_prefix) + ".stl", 42));
  EXPECT_EQ(fake_gmsh::list_pointers().at(0), geom.h) << "the handle reaches gmsh without a copy";
  EXPECT_EQ(contents(geom.h), (std::vector<int>{3, 1, 3, 2}));
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, SplitExportWritesOneFilePerSurfaceInOrder)
{
  struct row {
    const char* name;
    std::vector<int> geom;
    calls_T checks;
  };
  const surfaces_T box = numbered(faces_of(cube({0, 0, 0}, 1)));
  const row rows[] = {
    {"surfaces", {2, 10, 2, 11, 2, 12}, surface_checks({10, 11, 12})},
    {"volumes", {3, 1}, volume_checks({1}, tags_of(box))},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    fake_gmsh::entities(2, tags_of(box));
    script_volumes({1}, box);
    owned geom(handle_of(r.geom));
    EXPECT_EQ(brix_stl_export_split(geom.h, part), 0);
    calls_T files;
    const int count = r.geom[0] == 2 ? 3 : 6;
    for(int i = 0; i < count; ++i)
      files = files + one_file("[" + std::to_string(10 + i) + "], 1", "part_" + std::to_string(i) + ".stl", i + 1);
    EXPECT_EQ(fake_gmsh::calls(), r.checks + files);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, SplitExportNamesFilesWithLongPrefixesAndManySurfaces)
{
  open();
  std::vector<int> ints, tags;
  for(int i = 0; i < 12; ++i) {
    ints.insert(ints.end(), {2, 100 + i});
    tags.push_back(100 + i);
    fake_gmsh::surface_mesh(100 + i, one_triangle);
  }
  fake_gmsh::entities(2, tags);
  owned geom(handle_of(ints));
  EXPECT_EQ(brix_stl_export_split(geom.h, long_prefix), 0);
  const size_t checks = surface_checks(tags).size();
  ASSERT_EQ(fake_gmsh::calls().size(), checks + 36u);
  EXPECT_EQ(fake_gmsh::calls()[checks + 34], "gmshWrite(\"" + std::string(long_prefix) + "_11.stl\")");
}

TEST_F(BrixFake, ExportsRefuseHandlesThatNameNoSurfacesOfOneDimension)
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
  owned volume(handle_of({3, 1}));
  for(const exporter& e : exporters) {
    SCOPED_TRACE(e.name);
    // The model is closed: gmsh would report the write as done and write nothing.
    EXPECT_EQ(e.function(volume.h, part), 1);
    open();
    EXPECT_EQ(e.function(BRIX_GEOM_NULL, part), 1);
    EXPECT_EQ(e.function(volume.h, nullptr), 1);
    // Prefixes that name no file: "" would write "_0.stl", "out/" the hidden "out/.stl".
    EXPECT_EQ(e.function(volume.h, ""), 1);
    EXPECT_EQ(e.function(volume.h, "out/"), 1);
    for(const row& h : handles) {
      SCOPED_TRACE(h.name);
      owned geom(handle_of(h.ints));
      if(h.ints.empty()) sa_push(geom.h, 3), sa_clear(geom.h);
      EXPECT_EQ(e.function(geom.h, part), 1);
    }
    EXPECT_EQ(fake_gmsh::calls(), calls_T{}) << "refused before gmsh is asked anything";
    close();
    fake_gmsh::reset();
  }
  EXPECT_EQ(messages(), "") << "the exports write no message";
}

TEST_F(BrixFake, ExportsRefuseWhatTheModelCannotWriteBeforeMakingAGroup)
{
  struct row {
    const char* name;
    std::vector<int> geom;
    surfaces_T surfaces;  // the boundary of the volumes, with meshes
    calls_T calls;        // all of them: no group, no write
  };
  const surfaces_T box = numbered(faces_of(cube({0, 0, 0}, 1)));
  surfaces_T unmeshed = box;
  unmeshed[2].second.clear();
  const calls_T entities = {"gmshModelGetEntities(3)"};
  const calls_T boundary = {"gmshModelGetBoundary([3,1,3,1], 4, 1, 0, 0)"};
  const row rows[] = {
    // gmsh would only warn and leave an empty file.
    {"a volume that does not exist", {3, 1, 3, 9999}, box, entities},
    {"a surface that does not exist", {2, 10, 2, 9999}, box, {"gmshModelGetEntities(2)"}},
    // A volume listed twice cancels out of the combined boundary.
    {"surfaces that cancel out", {3, 1, 3, 1}, {}, entities + boundary},
    {"a surface without a mesh", {3, 1}, unmeshed,
     calls_T{"gmshModelGetEntities(3)", "gmshModelGetBoundary([3,1], 2, 1, 0, 0)"} +
       mesh_reads({10, 11, 12})},
  };
  const export_T exporters[] = {brix_stl_export, brix_stl_export_split};
  open();
  for(const row& r : rows) {
    for(const export_T exporter : exporters) {
      SCOPED_TRACE(r.name);
      fake_gmsh::reset();
      fake_gmsh::entities(2, tags_of(box));
      script_volumes({1}, r.surfaces);
      owned geom(handle_of(r.geom));
      EXPECT_EQ(exporter(geom.h, part), 1);
      EXPECT_EQ(fake_gmsh::calls(), r.calls);
    }
  }
  EXPECT_EQ(messages(), "");
}

// Before gmsh 4.9 the orientation call only constrains the next meshing: the
// export reads which way each surface's facets face, writes those that face
// out as they are, and those that face in from a turned stand-in (a discrete
// surface with the same triangles, two corners swapped), removed afterwards.
// Since 4.9 the orientation call turns the mesh itself.
TEST_F(BrixFake, VolumeExportTurnsOnlyTheSurfacesThatFaceIn)
{
  struct row {
    const char* name;
    std::vector<face> faces;
    std::vector<int> turned;  // positions of the surfaces that face in
  };
  const auto box = faces_of(cube({0, 0, 0}, 1));
  const auto grazed = faces_of(cube({0, 0, 0}, 3, true));  // centroids with exact coordinates
  auto with = [](std::vector<face> faces, const std::vector<face>& more) {
    faces.insert(faces.end(), more.begin(), more.end());
    return faces;
  };
  std::vector<face> cavity_in, cavity_out;  // the hole's faces facing into it (out of the solid), or out of it
  for(const face& f : cube({0.25, 0.25, 0.25}, 0.5)) {
    cavity_in.push_back(reversed(f));
    cavity_out.push_back(f);
  }
  std::vector<face> one_face_in = box, all_in, bottom_in = grazed;
  one_face_in[3] = reversed(box[3]);
  bottom_in[0] = reversed(grazed[0]);
  for(const face& f : box) all_in.push_back(reversed(f));
  const row rows[] = {
    {"a box", box, {}},
    {"rays over the opposite faces' diagonals", grazed, {}},
    {"a hole facing out of the solid", with(box, cavity_in), {}},
    {"a face turned in", one_face_in, {3}},
    {"a face turned in, its rays over the opposite face's diagonal", bottom_in, {0}},
    {"every face turned in", all_in, {0, 1, 2, 3, 4, 5}},
    {"a hole facing into the solid", with(box, cavity_out), {6, 7, 8, 9, 10, 11}},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    const surfaces_T surfaces = numbered(r.faces);
    script_volumes({1}, surfaces);
    owned geom(handle_of({3, 1}));
    EXPECT_EQ(brix_stl_export(geom.h, part), 0);

    const std::vector<int> turned = turns_mesh ? std::vector<int>{} : r.turned;
    std::vector<int> written = tags_of(surfaces);
    calls_T stand_ins;
    std::vector<int> removed;
    int next_tag = 1;  // the fake numbers stand-ins and groups alike
    for(int i : turned) {
      // The fake's nodes: one per corner, from 1, surface after surface.
      std::string nodes = "[";
      for(int corner = 0; corner < 6; ++corner) {
        static constexpr int swapped[] = {0, 2, 1, 3, 5, 4};
        nodes += (corner ? "," : "") + std::to_string(1 + 6 * i + swapped[corner]);
      }
      stand_ins = stand_ins + calls_T{"gmshModelAddDiscreteEntity(2, -1, [], 0)",
                                      "gmshModelMeshAddElementsByType(" + std::to_string(next_tag) + ", 2, [], 0, " +
                                        nodes + "], 6)"};
      written[i] = next_tag;
      removed.insert(removed.end(), {2, next_tag++});
    }
    const calls_T removal =
      removed.empty() ? calls_T{} : calls_T{"gmshModelRemoveEntities(" + list_of(removed) + ", 0)"};
    EXPECT_EQ(fake_gmsh::calls(), volume_checks({1}, tags_of(surfaces)) + stand_ins +
                                    one_file(list_of(written), "part.stl", next_tag) + removal);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, SplitExportWritesATurnedSurfaceFromItsStandIn)
{
  if(turns_mesh) GTEST_SKIP() << "gmsh turns the mesh itself: no stand-in";
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 1));
  faces[1] = reversed(faces[1]);
  const surfaces_T surfaces = numbered(faces);
  open();
  script_volumes({1}, surfaces);
  owned geom(handle_of({3, 1}));
  EXPECT_EQ(brix_stl_export_split(geom.h, part), 0);
  // Stand-in 1 for surface 11; groups 2 to 7.
  const calls_T stand_in = {"gmshModelAddDiscreteEntity(2, -1, [], 0)",
                            "gmshModelMeshAddElementsByType(1, 2, [], 0, [7,9,8,10,12,11], 6)"};
  calls_T files;
  const int written[] = {10, 1, 12, 13, 14, 15};
  for(int i = 0; i < 6; ++i)
    files = files + one_file("[" + std::to_string(written[i]) + "], 1", "part_" + std::to_string(i) + ".stl", i + 2);
  EXPECT_EQ(fake_gmsh::calls(), volume_checks({1}, tags_of(surfaces)) + stand_in + files +
                                  calls_T{"gmshModelRemoveEntities([2,1], 2, 0)"});
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, WholeExportStopsAtTheFirstFailureAndRemovesItsGroup)
{
  struct row {
    const char* failing;
    size_t calls;  // how many calls are made, the failing one included
  };
  const surfaces_T box = numbered(faces_of(cube({0, 0, 0}, 1)));
  const calls_T checks = volume_checks({1}, tags_of(box));
  const calls_T file = one_file("[10,11,12,13,14,15], 6", "part.stl", 1);
  std::vector<row> rows = {
    {"gmshModelGetEntities", 1},
    {"gmshModelGetBoundary", 2},
    {"gmshModelMeshGetNodesByElementType", 3},
    {"gmshModelAddPhysicalGroup", checks.size() + 1},
    // A failed write still removes the group made for it.
    {"gmshWrite", checks.size() + 3},
    {"gmshModelRemovePhysicalGroups", checks.size() + 3},
  };
  // An orientation that fails would leave inside-out facets: stop there.
  if(turns_mesh) rows.push_back({"gmshModelMeshSetOutwardOrientation", checks.size()});
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.failing);
    fake_gmsh::reset();
    script_volumes({1}, box);
    owned geom(handle_of({3, 1}));
    fake_gmsh::fail(r.failing, 8);
    EXPECT_EQ(brix_stl_export(geom.h, part), 8);
    const calls_T all = checks + file;
    EXPECT_EQ(fake_gmsh::calls(), calls_T(all.begin(), all.begin() + static_cast<long>(r.calls)));
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, TurningStopsAtTheFirstFailureAndRemovesItsStandIns)
{
  if(turns_mesh) GTEST_SKIP() << "gmsh turns the mesh itself: no stand-in";
  std::vector<face> faces = faces_of(cube({0, 0, 0}, 1));
  faces[0] = reversed(faces[0]);
  faces[3] = reversed(faces[3]);
  const surfaces_T surfaces = numbered(faces);
  const calls_T checks = volume_checks({1}, tags_of(surfaces));
  const calls_T first = {"gmshModelAddDiscreteEntity(2, -1, [], 0)",
                         "gmshModelMeshAddElementsByType(1, 2, [], 0, [1,3,2,4,6,5], 6)"};
  const calls_T second = {"gmshModelAddDiscreteEntity(2, -1, [], 0)",
                          "gmshModelMeshAddElementsByType(2, 2, [], 0, [19,21,20,22,24,23], 6)"};
  const calls_T file = one_file("[1,11,12,2,14,15], 6", "part.stl", 3);
  const calls_T remove_first = {"gmshModelRemoveEntities([2,1], 2, 0)"};
  const calls_T remove_both = {"gmshModelRemoveEntities([2,1,2,2], 4, 0)"};
  struct row {
    const char* failing;
    int nth;
    calls_T after_checks;  // every call after the checks: nothing written unless the file is in it
  };
  const row rows[] = {
    {"gmshModelAddDiscreteEntity", 1, {first[0]}},
    // A stand-in is removed from the moment it exists, also without its triangles.
    {"gmshModelMeshAddElementsByType", 1, first + remove_first},
    {"gmshModelAddDiscreteEntity", 2, first + calls_T{second[0]} + remove_first},
    {"gmshModelMeshAddElementsByType", 2, first + second + remove_both},
    // The stand-ins go also when the write fails, and a failed removal is reported.
    {"gmshWrite", 1, first + second + file + remove_both},
    {"gmshModelRemoveEntities", 1, first + second + file + remove_both},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(std::string(r.failing) + " #" + std::to_string(r.nth));
    fake_gmsh::reset();
    script_volumes({1}, surfaces);
    owned geom(handle_of({3, 1}));
    fake_gmsh::fail(r.failing, 5, r.nth);
    EXPECT_EQ(brix_stl_export(geom.h, part), 5);
    EXPECT_EQ(fake_gmsh::calls(), checks + r.after_checks);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, SplitExportStopsAtTheFirstFailureKeepingEarlierFiles)
{
  struct row {
    const char* failing;
    int nth;
    calls_T calls;
  };
  const calls_T checks = surface_checks({5, 6, 7});
  const calls_T file0 = one_file("[5], 1", "part_0.stl", 1);
  const calls_T file1 = one_file("[6], 1", "part_1.stl", 2);
  const row rows[] = {
    {"gmshModelAddPhysicalGroup", 2, checks + file0 + calls_T{file1[0]}},
    {"gmshWrite", 2, checks + file0 + file1},  // the group of the failed file is removed too
    {"gmshModelRemovePhysicalGroups", 2, checks + file0 + file1},
    {"gmshWrite", 1, checks + file0},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(std::string(r.failing) + " #" + std::to_string(r.nth));
    fake_gmsh::reset();
    fake_gmsh::entities(2, {5, 6, 7});
    for(int tag : {5, 6, 7}) fake_gmsh::surface_mesh(tag, one_triangle);
    owned geom(handle_of({2, 5, 2, 6, 2, 7}));
    fake_gmsh::fail(r.failing, 9, r.nth);
    EXPECT_EQ(brix_stl_export_split(geom.h, part), 9);
    EXPECT_EQ(fake_gmsh::calls(), r.calls);
  }
  EXPECT_EQ(messages(), "");
}
