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
  const calls_T meshing = meshing_calls();
  calls.insert(calls.end(), meshing.begin(), meshing.end());
  return calls;
}

// The first n calls of a list.
static calls_T first_calls(const calls_T& calls, const size_t n)
{
  return calls_T(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(n));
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
    size_t calls_made;  // 0: all
  };
  // A failed volume query skips the duplicate removal; the mesher never runs
  // unless it is set to report its failures; every other failure lets all
  // later calls run, the option given back included.
  const row rows[] = {{"gmshModelOccSynchronize", 1, true, 0},
                      {"gmshModelOccGetEntities", 1, false, 0},
                      {"gmshModelOccRemoveAllDuplicates", 1, true, 0},
                      {"gmshModelOccSynchronize", 2, true, 0},
                      {"gmshModelMeshClear", 1, true, 0},
                      {"gmshModelMeshGenerate", 1, true, 0},
                      {"gmshOptionSetNumber", 2, true, 0},
                      {"gmshLoggerGetLastError", 1, true, 0},
                      {"gmshOptionGetNumber", 1, true, 6}};
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(std::string(r.failing) + " #" + std::to_string(r.nth));
    fake_gmsh::reset();
    fake_gmsh::returns("gmshModelOccGetEntities", {3, 1, 3, 2});
    fake_gmsh::fail(r.failing, 6, r.nth);
    EXPECT_EQ(brix_conformal_mesh(), 6);
    const calls_T all = conformal_mesh_calls(r.removes_duplicates);
    EXPECT_EQ(fake_gmsh::calls(), r.calls_made ? first_calls(all, r.calls_made) : all);
  }
  // The option cannot be set: no meshing, and the caller's value is set back.
  fake_gmsh::reset();
  fake_gmsh::returns("gmshModelOccGetEntities", {3, 1});
  fake_gmsh::fail("gmshOptionSetNumber", 6, 1);
  EXPECT_EQ(brix_conformal_mesh(), 6);
  calls_T expected = first_calls(conformal_mesh_calls(false), 6);  // up to setting the option
  expected.push_back("gmshOptionSetNumber(\"General.AbortOnError\", 0)");
  EXPECT_EQ(fake_gmsh::calls(), expected);
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, ConformalMeshReportsTheMeshersErrorsAndGivesBackTheCallersOption)
{
  // gmsh's mesher logs a surface it cannot mesh and reports success; its
  // last error is then that surface's.
  struct row {
    const char* last_error;
    int callers_value;
    res_T result;
  };
  const row rows[] = {{"", 2, 0}, {"", 0, 0}, {"Impossible to mesh periodic surface 7", 2, 1},
                      {"Impossible to mesh periodic surface 7", 3, 1}};
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(std::string(r.last_error) + ", option " + std::to_string(r.callers_value));
    fake_gmsh::reset();
    fake_gmsh::option("General.AbortOnError", r.callers_value);
    fake_gmsh::last_error(r.last_error);
    EXPECT_EQ(brix_conformal_mesh(), r.result);
    calls_T expected = first_calls(conformal_mesh_calls(false), 3);
    const calls_T meshing = meshing_calls(r.callers_value);
    expected.insert(expected.end(), meshing.begin(), meshing.end());
    EXPECT_EQ(fake_gmsh::calls(), expected);
  }
  EXPECT_EQ(messages(), "");
}

// ---- brix_conformal_mesh_handles ----------------------------------------------------

TEST_F(BrixFake, ConformalMeshHandlesWithoutHandlesIsTheConformalMesh)
{
  open();
  fake_gmsh::returns("gmshModelOccGetEntities", {3, 1, 3, 2});
  EXPECT_EQ(brix_conformal_mesh_handles(nullptr, 0), 0);
  EXPECT_EQ(fake_gmsh::calls(), conformal_mesh_calls(true));
  EXPECT_EQ(messages(), "");
  close();
  fake_gmsh::reset();
  EXPECT_EQ(brix_conformal_mesh_handles(nullptr, 0), 1) << "closed model";
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

namespace {

// Two overlapping volumes 1 and 2 fragmented into 3 (1 only), 4 (the
// overlap) and 5 (2 only), then meshed.
void script_two_overlapping_volumes()
{
  fake_gmsh::returns("gmshModelOccGetEntities", {3, 1, 3, 2});
  fake_gmsh::returns("gmshModelOccFragment", {3, 3, 3, 4, 3, 5});
  fake_gmsh::returns_map("gmshModelOccFragment", {{3, 3, 3, 4}, {3, 4, 3, 5}});
}

calls_T handles_calls()
{
  calls_T calls = {"gmshModelOccGetEntities(3)", "gmshModelOccFragment([3,1,3,2], 4, [], 0, -1, 1, 1)",
                   "gmshModelOccSynchronize()"};
  const calls_T meshing = meshing_calls();
  calls.insert(calls.end(), meshing.begin(), meshing.end());
  return calls;
}

} // namespace

TEST_F(BrixFake, ConformalMeshHandlesRewritesEachHandleToWhatItsVolumesBecame)
{
  open();
  script_two_overlapping_volumes();
  owned a(handle_of({3, 1})), b(handle_of({3, 2})), both(handle_of({3, 2, 3, 1})), empty;
  brix_geom_T* handles[] = {&a.h, &b.h, &both.h, &empty.h};
  EXPECT_EQ(brix_conformal_mesh_handles(handles, 4), 0);
  EXPECT_EQ(fake_gmsh::calls(), handles_calls());
  EXPECT_EQ(contents(a.h), (std::vector<int>{3, 3, 3, 4}));
  EXPECT_EQ(contents(b.h), (std::vector<int>{3, 4, 3, 5}));
  EXPECT_EQ(contents(both.h), (std::vector<int>{3, 4, 3, 5, 3, 3})) << "the overlap once";
  EXPECT_EQ(empty.h, BRIX_GEOM_NULL);
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, ConformalMeshHandlesRewritesAHandleGivenTwiceOrSharedOnce)
{
  // Thirty pieces for volume 1: the rewritten handle outgrows its block and
  // moves, which a second variable holding the same array must follow.
  open();
  std::vector<int> pieces;
  for(int tag = 10; tag < 40; ++tag) pieces.insert(pieces.end(), {3, tag});
  fake_gmsh::returns("gmshModelOccGetEntities", {3, 1, 3, 2});
  fake_gmsh::returns("gmshModelOccFragment", pieces);
  fake_gmsh::returns_map("gmshModelOccFragment", {pieces, {3, 2}});
  owned a(handle_of({3, 1}));
  brix_geom_T alias = a.h;  // the same array in a second variable
  brix_geom_T* handles[] = {&a.h, &a.h, &alias};
  EXPECT_EQ(brix_conformal_mesh_handles(handles, 3), 0);
  EXPECT_EQ(contents(a.h), pieces);
  EXPECT_EQ(alias, a.h);
}

TEST_F(BrixFake, ConformalMeshHandlesRefusesBeforeAnythingChanges)
{
  open();
  owned a(handle_of({3, 1}));
  struct row {
    const char* name;
    std::vector<int> ints;
    bool null_entry;
  };
  const row rows[] = {
    {"a volume the model does not have", {3, 9}, false},
    {"a surface", {2, 1}, false},
    {"a volume and a surface", {3, 1, 2, 1}, false},
    {"an odd number of ints", {3, 1, 3}, false},
    {"a null entry", {}, true},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_gmsh::reset();
    script_two_overlapping_volumes();
    owned bad(handle_of(r.ints));
    const handle_state a_before = state_of(a.h), bad_before = state_of(bad.h);
    brix_geom_T* handles[] = {&a.h, r.null_entry ? nullptr : &bad.h};
    EXPECT_EQ(brix_conformal_mesh_handles(handles, 2), 1);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshModelOccGetEntities(3)"}) << "only asked which volumes exist";
    EXPECT_EQ(state_of(a.h), a_before);
    EXPECT_EQ(state_of(bad.h), bad_before);
  }
  fake_gmsh::reset();
  EXPECT_EQ(brix_conformal_mesh_handles(nullptr, 1), 1);
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, ConformalMeshHandlesRewritesHandlesOnlyOnceGmshSucceeded)
{
  open();
  owned a(handle_of({3, 1})), b(handle_of({3, 2}));
  brix_geom_T* handles[] = {&a.h, &b.h};

  // The fragment fails: the handles stay as they were; meshing goes on.
  script_two_overlapping_volumes();
  fake_gmsh::fail("gmshModelOccFragment", 5);
  const handle_state a_before = state_of(a.h), b_before = state_of(b.h);
  EXPECT_EQ(brix_conformal_mesh_handles(handles, 2), 5);
  EXPECT_EQ(fake_gmsh::calls(), handles_calls());
  EXPECT_EQ(state_of(a.h), a_before);
  EXPECT_EQ(state_of(b.h), b_before);

  // The fragment succeeds and the meshing fails after it: the volumes were
  // renumbered, so the handles follow them.
  fake_gmsh::reset();
  script_two_overlapping_volumes();
  fake_gmsh::last_error("Impossible to mesh periodic surface 7");
  EXPECT_EQ(brix_conformal_mesh_handles(handles, 2), 1);
  EXPECT_EQ(contents(a.h), (std::vector<int>{3, 3, 3, 4}));
  EXPECT_EQ(contents(b.h), (std::vector<int>{3, 4, 3, 5}));

  // One volume: nothing to make conformal, the handle keeps its pair.
  fake_gmsh::reset();
  fake_gmsh::returns("gmshModelOccGetEntities", {3, 4});
  owned one(handle_of({3, 4}));
  brix_geom_T* just_one[] = {&one.h};
  EXPECT_EQ(brix_conformal_mesh_handles(just_one, 1), 0);
  calls_T expected = {"gmshModelOccGetEntities(3)", "gmshModelOccSynchronize()"};
  const calls_T meshing = meshing_calls();
  expected.insert(expected.end(), meshing.begin(), meshing.end());
  EXPECT_EQ(fake_gmsh::calls(), expected);
  EXPECT_EQ(contents(one.h), (std::vector<int>{3, 4}));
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

// ---- brix_gmsh_last_error ---------------------------------------------------------------

TEST_F(BrixFake, GmshLastErrorIsCutToTheBufferAndItsLengthReported)
{
  char text[8] = "unset";
  EXPECT_EQ(brix_gmsh_last_error(text, sizeof text), 0u) << "closed model";
  EXPECT_STREQ(text, "");
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
  open();
  EXPECT_EQ(brix_gmsh_last_error(text, sizeof text), 0u) << "none reported";
  fake_gmsh::last_error("Impossible to mesh periodic surface 7");
  EXPECT_EQ(brix_gmsh_last_error(nullptr, 0), 37u);
  EXPECT_EQ(brix_gmsh_last_error(text, sizeof text), 37u);
  EXPECT_STREQ(text, "Impossi");
  char whole[64];
  EXPECT_EQ(brix_gmsh_last_error(whole, sizeof whole), 37u);
  EXPECT_STREQ(whole, "Impossible to mesh periodic surface 7");
  fake_gmsh::fail("gmshLoggerGetLastError", 3);
  EXPECT_EQ(brix_gmsh_last_error(whole, sizeof whole), 0u) << "gmsh could not tell";
  EXPECT_STREQ(whole, "");
  EXPECT_EQ(messages(), "");
}
