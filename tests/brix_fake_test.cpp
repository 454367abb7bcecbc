// brix on the recording fake of gmsh: the exact calls, their order, failure
// paths and messages.
#include "brix_fake.h"

#include <string>
#include <vector>

// ---- brix_init / brix_release --------------------------------------------------

TEST_F(BrixFake, InitMakesTheSevenCallsInOrder)
{
  ASSERT_EQ(brix_init(), 0);
  open_ = true;
  EXPECT_EQ(fake_gmsh::calls(), init_calls);
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, InitMakesEveryCallAndReportsTheFirstFailure)
{
  // Each failing step in turn, followed by a later failure with another status.
  const std::vector<std::pair<std::string, int>> first_failures = {
    {"gmshInitialize", 1}, {"gmshModelAdd", 1}, {"gmshOptionSetNumber", 1}, {"gmshOptionSetNumber", 5}};
  for(const auto& [name, nth] : first_failures) {
    SCOPED_TRACE(name + " #" + std::to_string(nth));
    fake_gmsh::reset();
    fake_gmsh::fail(name, 7, nth);
    fake_gmsh::fail("gmshOptionSetNumber", 9, 5 + (nth == 5));  // a later failure, or none
    EXPECT_EQ(brix_init(), 7);
    EXPECT_EQ(fake_gmsh::calls(), init_calls);
    EXPECT_EQ(messages(), "Can't initialize gmsh !\n");
    // The model is not open: modelling calls are refused without reaching gmsh.
    fake_gmsh::reset();
    EXPECT_EQ(brix_synchronize(), 1);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{});
    // gmsh was initialised, so release still finalises it.
    EXPECT_EQ(brix_release(), 0);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshFinalize()"});
    EXPECT_EQ(messages(), "");
  }
}

TEST_F(BrixFake, InitIsRefusedWhileGmshIsOpen)
{
  // Open, or initialised by an init that failed: a second gmshInitialize
  // would make a new empty model current. Only a release reopens.
  struct row {
    const char* name;
    int failing_init_status;
  };
  const row rows[] = {{"open", 0}, {"after a failed init", 6}};
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    if(r.failing_init_status) fake_gmsh::fail("gmshModelAdd", r.failing_init_status);
    EXPECT_EQ(brix_init(), r.failing_init_status);
    messages();
    fake_gmsh::reset();
    EXPECT_EQ(brix_init(), 1);
    EXPECT_EQ(messages(), "Can't initialize gmsh !\n");
    EXPECT_EQ(fake_gmsh::calls(), calls_T{});
    EXPECT_EQ(brix_release(), 0);
    EXPECT_EQ(brix_init(), 0) << "open again after the release";
    EXPECT_EQ(brix_release(), 0);
    EXPECT_EQ(messages(), "");
  }
}

TEST_F(BrixFake, ReleaseFinalizesAndReportsFailure)
{
  open();
  fake_gmsh::fail("gmshFinalize", 3);
  EXPECT_EQ(brix_release(), 3);
  open_ = false;
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshFinalize()"});
  EXPECT_EQ(messages(), "Can't release gmsh !\n");

  open();
  EXPECT_EQ(brix_release(), 0);
  open_ = false;
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshFinalize()"});
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, ClosedModelIsNeverHandedToGmsh)
{
  // Before any init, and after a release, gmsh would report success for
  // calls it ignores: brix refuses them itself.
  for(int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "after release" : "before init");
    EXPECT_EQ(brix_synchronize(), 1);
    EXPECT_EQ(brix_run_ui(), 1);
    EXPECT_EQ(brix_conformal_mesh(), 1);
    EXPECT_EQ(messages(), "");
    EXPECT_EQ(brix_release(), 1);
    EXPECT_EQ(messages(), "Can't release gmsh !\n");
    EXPECT_EQ(fake_gmsh::calls(), calls_T{});
    open();
    close();
    fake_gmsh::reset();
  }
}

// ---- brix_synchronize / brix_run_ui ----------------------------------------------

TEST_F(BrixFake, SynchronizeAndRunUiPassGmshStatusSilently)
{
  struct row {
    res_T (*function)();
    const char* gmsh_name;
  };
  const row rows[] = {{brix_synchronize, "gmshModelOccSynchronize"}, {brix_run_ui, "gmshFltkRun"}};
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.gmsh_name);
    fake_gmsh::reset();
    EXPECT_EQ(r.function(), 0);
    fake_gmsh::fail(r.gmsh_name, 4);
    EXPECT_EQ(r.function(), 4);
    EXPECT_EQ(fake_gmsh::calls(), (calls_T{std::string(r.gmsh_name) + "()", std::string(r.gmsh_name) + "()"}));
    EXPECT_EQ(messages(), "");
  }
}

// ---- brix_conformal_mesh -----------------------------------------------------------

// Every call of a conformal meshing, with or without the duplicate removal.
static calls_T conformal_mesh_calls(bool removes_duplicates)
{
  calls_T calls = {"gmshModelOccSynchronize()", "gmshModelOccGetEntities(3)"};
  if(removes_duplicates) calls.push_back("gmshModelOccRemoveAllDuplicates()");
  calls.push_back("gmshModelOccSynchronize()");
  calls.push_back("gmshModelMeshGenerate(2)");
  return calls;
}

TEST_F(BrixFake, ConformalMeshRemovesDuplicatesOnlyForTwoOrMoreVolumes)
{
  struct row {
    std::vector<int> volumes;
    bool removes_duplicates;
  };
  const row rows[] = {{{}, false}, {{3, 1}, false}, {{3, 1, 3, 2}, true}, {{3, 1, 3, 2, 3, 7}, true}};
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.volumes.size());
    fake_gmsh::reset();
    fake_gmsh::returns("gmshModelOccGetEntities", r.volumes);
    EXPECT_EQ(brix_conformal_mesh(), 0);
    EXPECT_EQ(fake_gmsh::calls(), conformal_mesh_calls(r.removes_duplicates));
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, ConformalMeshMakesEveryCallAndReturnsTheFirstFailure)
{
  struct row {
    const char* failing;
    int nth;
    bool removes_duplicates;
  };
  // A failed volume query skips the duplicate removal; every other failure
  // lets all later calls run.
  const row rows[] = {{"gmshModelOccSynchronize", 1, true},
                      {"gmshModelOccGetEntities", 1, false},
                      {"gmshModelOccRemoveAllDuplicates", 1, true},
                      {"gmshModelOccSynchronize", 2, true},
                      {"gmshModelMeshGenerate", 1, true}};
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(std::string(r.failing) + " #" + std::to_string(r.nth));
    fake_gmsh::reset();
    fake_gmsh::returns("gmshModelOccGetEntities", {3, 1, 3, 2});
    fake_gmsh::fail(r.failing, 6, r.nth);
    EXPECT_EQ(brix_conformal_mesh(), 6);
    EXPECT_EQ(fake_gmsh::calls(), conformal_mesh_calls(r.removes_duplicates));
  }
  EXPECT_EQ(messages(), "");
}

// ---- brix_concat ----------------------------------------------------------------

TEST_F(BrixFake, ConcatAppendsIntsInOrder)
{
  owned out;
  const owned g(handle_of({3, 1, 3, 2}));
  EXPECT_EQ(brix_concat(&out.h, g.h), 0);
  EXPECT_EQ(contents(out.h), (std::vector<int>{3, 1, 3, 2}));
  EXPECT_EQ(sa_capacity(out.h), 32u);
  EXPECT_EQ(contents(g.h), (std::vector<int>{3, 1, 3, 2}));

  // After what the handle already held.
  const owned more(handle_of({2, 9}));
  EXPECT_EQ(brix_concat(&out.h, more.h), 0);
  EXPECT_EQ(contents(out.h), (std::vector<int>{3, 1, 3, 2, 2, 9}));
  EXPECT_EQ(fake_gmsh::calls(), calls_T{}) << "concatenation touches only memory";
}

TEST_F(BrixFake, ConcatGrowsAFullHandle)
{
  std::vector<int> thirty(30);
  for(int i = 0; i < 30; ++i) thirty[i] = i;
  owned out(handle_of(thirty));
  ASSERT_EQ(sa_capacity(out.h), 32u);
  const owned g(handle_of({3, 100, 3, 101}));
  EXPECT_EQ(brix_concat(&out.h, g.h), 0);
  EXPECT_EQ(sa_size(out.h), 34u);
  EXPECT_EQ(sa_capacity(out.h), 64u);
  std::vector<int> expected = thirty;
  expected.insert(expected.end(), {3, 100, 3, 101});
  EXPECT_EQ(contents(out.h), expected);
}

TEST_F(BrixFake, ConcatOfAnEmptyHandleChangesNothing)
{
  owned out;
  owned empty;
  sa_push(empty.h, 1);
  sa_clear(empty.h);  // a live block of size 0
  EXPECT_EQ(brix_concat(&out.h, empty.h), 0);
  EXPECT_EQ(out.h, BRIX_GEOM_NULL);
}

TEST_F(BrixFake, ConcatRefusesNullArguments)
{
  owned out(handle_of({3, 1}));
  const brix_geom_T before = out.h;
  EXPECT_EQ(brix_concat(&out.h, BRIX_GEOM_NULL), 1);
  EXPECT_EQ(messages(), "Can't concat \n");
  EXPECT_EQ(out.h, before);
  EXPECT_EQ(contents(out.h), (std::vector<int>{3, 1}));

  EXPECT_EQ(brix_concat(nullptr, out.h), 1);
  EXPECT_EQ(messages(), "Invalid data !\n");
}

TEST_F(BrixFake, ConcatOfAHandleOntoItselfDoublesIt)
{
  // 20 ints: appending them to themselves crosses the capacity of 32, so the
  // block moves while the pairs are appended.
  std::vector<int> ints;
  for(int i = 0; i < 20; ++i) ints.push_back(i);
  owned out(handle_of(ints));
  EXPECT_EQ(brix_concat(&out.h, out.h), 0);
  std::vector<int> expected = ints;
  expected.insert(expected.end(), ints.begin(), ints.end());
  EXPECT_EQ(contents(out.h), expected);
}

TEST_F(BrixFake, GeomReleaseOfNullDoesNothing)
{
  EXPECT_EQ(brix_geom_release(BRIX_GEOM_NULL), 0);
}
