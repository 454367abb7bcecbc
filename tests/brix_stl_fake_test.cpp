// STL export on the recording fake of gmsh: which surfaces go into which
// file, the order of the calls, the temporary physical groups, every failure
// stop, and that names and lists are released on every path.
#include "brix_fake.h"

#include <string>
#include <vector>

extern "C" {
#include <gmshc.h>
}

namespace {

using export_T = res_T (*)(const brix_geom_T geom, const char* prefix);

char part[] = "part";
// Longer than the string's inline buffer: the name lives on the heap.
char long_prefix[] = "results/run_0042/solid_surfaces";

calls_T orientation_and_boundary(const std::vector<int>& tags, const std::string& geom_list)
{
  calls_T calls;
  for(int tag : tags) calls.push_back("gmshModelMeshSetOutwardOrientation(" + std::to_string(tag) + ")");
#if GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR < 9
  // The mesh is made again so that it takes the orientation.
  calls.push_back("gmshModelMeshGenerate(2)");
#endif
  calls.push_back("gmshModelGetBoundary(" + geom_list + ", 1, 0, 0)");
  return calls;
}

// Group, write and removal of one file; the fake numbers groups 1, 2, ...
calls_T one_file(const std::string& tags_list, const std::string& file, int group)
{
  return {"gmshModelAddPhysicalGroup(2, " + tags_list + ", -1)", "gmshWrite(\"" + file + "\")",
          "gmshModelRemovePhysicalGroups([2," + std::to_string(group) + "], 2)"};
}

calls_T operator+(calls_T a, const calls_T& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

TEST_F(BrixFake, WholeExportOfSurfacesPutsEveryPairInOneGroup)
{
  open();
  // The first pair decides: every tag goes in, whatever its own dimension.
  brix_geom_T geom = handle_of({2, 5, 2, 6, 1, 7});
  EXPECT_EQ(brix_stl_export(geom, part), 0);
  EXPECT_EQ(fake_gmsh::calls(), one_file("[5,6,7], 3", "part.stl", 1));
  brix_geom_release(geom);
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, WholeExportOfVolumesOrientsThemAndWritesTheirBoundary)
{
  open();
  brix_geom_T geom = handle_of({3, 1, 3, 2});
  fake_gmsh::returns("gmshModelGetBoundary", {2, 10, 2, 11, 2, 12});
  fake_gmsh::returns_tag("gmshModelAddPhysicalGroup", 42);
  EXPECT_EQ(brix_stl_export(geom, long_prefix), 0);
  EXPECT_EQ(fake_gmsh::calls(), orientation_and_boundary({1, 2}, "[3,1,3,2], 4") +
                                  one_file("[10,11,12], 3", std::string(long_prefix) + ".stl", 42));
  EXPECT_EQ(fake_gmsh::list_pointers().at(0), geom) << "the handle reaches gmsh without a copy";
  EXPECT_EQ(contents(geom), (std::vector<int>{3, 1, 3, 2}));
  brix_geom_release(geom);
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, SplitExportWritesOneFilePerSurfaceInOrder)
{
  struct row {
    const char* name;
    std::vector<int> geom;
    std::vector<int> boundary;  // what gmsh returns for volumes
    calls_T before;             // calls before the first file
  };
  const row rows[] = {
    {"surfaces", {2, 5, 2, 6, 2, 7}, {}, {}},
    {"volumes", {3, 1}, {2, 5, 2, 6, 2, 7}, orientation_and_boundary({1}, "[3,1], 2")},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    brix_geom_T geom = handle_of(r.geom);
    fake_gmsh::returns("gmshModelGetBoundary", r.boundary);
    EXPECT_EQ(brix_stl_export_split(geom, part), 0);
    EXPECT_EQ(fake_gmsh::calls(), r.before + one_file("[5], 1", "part_0.stl", 1) +
                                    one_file("[6], 1", "part_1.stl", 2) + one_file("[7], 1", "part_2.stl", 3));
    brix_geom_release(geom);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, SplitExportNamesFilesWithLongPrefixesAndManySurfaces)
{
  open();
  std::vector<int> ints;
  for(int i = 0; i < 12; ++i) ints.insert(ints.end(), {2, 100 + i});
  brix_geom_T geom = handle_of(ints);
  EXPECT_EQ(brix_stl_export_split(geom, long_prefix), 0);
  ASSERT_EQ(fake_gmsh::calls().size(), 36u);
  EXPECT_EQ(fake_gmsh::calls()[34], "gmshWrite(\"" + std::string(long_prefix) + "_11.stl\")");
  brix_geom_release(geom);
}

TEST_F(BrixFake, ExportsRefuseWhatCannotBeWritten)
{
  struct row {
    const char* name;
    export_T exporter;
  };
  const row exporters[] = {{"whole", brix_stl_export}, {"split", brix_stl_export_split}};
  brix_geom_T volume = handle_of({3, 1});
  brix_geom_T emptied = handle_of({3, 1});
  sa_clear(emptied);
  for(const row& e : exporters) {
    SCOPED_TRACE(e.name);
    // The model is closed: gmsh would report the write as done and write nothing.
    EXPECT_EQ(e.exporter(volume, part), 1);
    open();
    EXPECT_EQ(e.exporter(BRIX_GEOM_NULL, part), 1);
    EXPECT_EQ(e.exporter(emptied, part), 1);
    EXPECT_EQ(e.exporter(volume, nullptr), 1);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{});
    close();
    fake_gmsh::reset();
  }
  brix_geom_release(volume);
  brix_geom_release(emptied);
  EXPECT_EQ(messages(), "") << "the exports write no message";
}

TEST_F(BrixFake, WholeExportStopsAtTheFirstFailureAndRemovesItsGroup)
{
  struct row {
    const char* failing;
    calls_T calls;
  };
  const calls_T prelude = orientation_and_boundary({1, 2}, "[3,1,3,2], 4");
  const calls_T file = one_file("[10,11], 2", "part.stl", 1);
  const row rows[] = {
    // An orientation that fails would leave inside-out facets: stop there.
    {"gmshModelMeshSetOutwardOrientation", {prelude[0]}},
#if GMSH_API_VERSION_MAJOR == 4 && GMSH_API_VERSION_MINOR < 9
    {"gmshModelMeshGenerate", calls_T(prelude.begin(), prelude.end() - 1)},
#endif
    {"gmshModelGetBoundary", prelude},
    {"gmshModelAddPhysicalGroup", prelude + calls_T{file[0]}},
    // A failed write still removes the group made for it.
    {"gmshWrite", prelude + file},
    {"gmshModelRemovePhysicalGroups", prelude + file},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.failing);
    fake_gmsh::reset();
    brix_geom_T geom = handle_of({3, 1, 3, 2});
    fake_gmsh::returns("gmshModelGetBoundary", {2, 10, 2, 11});
    fake_gmsh::fail(r.failing, 8);
    EXPECT_EQ(brix_stl_export(geom, part), 8);
    EXPECT_EQ(fake_gmsh::calls(), r.calls);
    brix_geom_release(geom);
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
  const calls_T file0 = one_file("[5], 1", "part_0.stl", 1);
  const calls_T file1 = one_file("[6], 1", "part_1.stl", 2);
  const row rows[] = {
    {"gmshModelAddPhysicalGroup", 2, file0 + calls_T{file1[0]}},
    {"gmshWrite", 2, file0 + file1},  // the group of the failed file is removed too
    {"gmshModelRemovePhysicalGroups", 2, file0 + file1},
    {"gmshWrite", 1, file0},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(std::string(r.failing) + " #" + std::to_string(r.nth));
    fake_gmsh::reset();
    brix_geom_T geom = handle_of({2, 5, 2, 6, 2, 7});
    fake_gmsh::fail(r.failing, 9, r.nth);
    EXPECT_EQ(brix_stl_export_split(geom, part), 9);
    EXPECT_EQ(fake_gmsh::calls(), r.calls);
    brix_geom_release(geom);
  }

  // A failed boundary query writes nothing.
  fake_gmsh::reset();
  brix_geom_T volume = handle_of({3, 1});
  fake_gmsh::returns("gmshModelGetBoundary", {2, 5});
  fake_gmsh::fail("gmshModelGetBoundary", 4);
  EXPECT_EQ(brix_stl_export_split(volume, part), 4);
  EXPECT_EQ(fake_gmsh::calls(), orientation_and_boundary({1}, "[3,1], 2"));
  brix_geom_release(volume);
  EXPECT_EQ(messages(), "");
}
