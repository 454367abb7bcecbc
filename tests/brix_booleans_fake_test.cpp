// Boolean operations, boundary and removal on the recording fake of gmsh: the
// exact calls, how the out handle is filled, failure paths and messages.
// Every list and map the fake returns is malloc'ed, so the sanitizer build
// also checks that each one is freed on every path.
#include "brix_fake.h"

#include <span>
#include <string>
#include <vector>

namespace {

using operation_T = res_T (*)(brix_geom_T geom1, brix_geom_T geom2, brix_geom_T* out, int remove);

// The operations that fill an out handle, each with the gmsh call whose
// result it hands back.
struct operation_case {
  const char* name;
  const char* result_call;  // gmsh function whose pairs are handed back
  int result_nth;           // which call of it
  // Message the C layer writes when gmsh fails this operation or the model is closed; a null out
  // writes "Invalid data !\n" instead.
  const char* failure;
  // boundary and copy take one handle and no remove flag, so their lambdas drop geom2 and remove
  // to fit this one signature.
  operation_T operation;
};

// intersect's result comes from its second gmshModelOccIntersect call, the one on the boundaries,
// while common's comes from the first; the first four entries must stay the single booleans, since
// single_booleans takes them by position.
const operation_case operations[] = {
  {"fuse", "gmshModelOccFuse", 1, "Fuse not possible !\n", brix_fuse},
  {"cut", "gmshModelOccCut", 1, "Cut not possible !\n", brix_cut},
  {"fragment", "gmshModelOccFragment", 1, "Fragment not possible !\n", brix_fragment},
  {"common", "gmshModelOccIntersect", 1, "Common not possible !\n", brix_common},
  {"intersect", "gmshModelOccIntersect", 2, "Intersection not possible !\n", brix_intersect},
  {"boundary", "gmshModelGetBoundary", 1, "Get boundary not possible !\n",
   [](brix_geom_T geom1, brix_geom_T, brix_geom_T* out, int) { return brix_boundary(geom1, out); }},
  {"copy", "gmshModelOccCopy", 1, "Copy not possible !\n",
   [](brix_geom_T geom1, brix_geom_T, brix_geom_T* out, int) { return brix_copy(geom1, out); }},
};

// The four that are one gmsh boolean call each.
const std::span<const operation_case> single_booleans(operations, 4);

} // namespace

// ---- Fuse, cut and fragment ---------------------------------------------------------

TEST_F(BrixFake, BooleansCallGmshWithNewTagsAndRemoveForBothInputs)
{
  // Without open() every operation refuses the closed model, as
  // OperationsRefuseANullOutAndAClosedModel checks.
  open();
  for(const operation_case& op : single_booleans) {
    for(const int remove : {0, 1}) {
      SCOPED_TRACE(std::string(op.name) + " remove " + std::to_string(remove));
      // Clears the record, so calls() and list_pointers() hold only this run's calls.
      fake_gmsh::reset();
      owned g1(handle_of({3, 1}));
      owned g2(handle_of({3, 2, 3, 3}));
      owned out;
      fake_gmsh::returns(op.result_call, {3, 4, 3, 5});
      EXPECT_EQ(op.operation(g1.h, g2.h, &out.h, remove), 0);
      const std::string r = std::to_string(remove);
      // Counts are ints, not pairs: g2's two pairs give 4. The -1 lets gmsh choose the tag, and
      // remove is passed twice, once for the objects and once for the tools, so remove 1 gives
      // "..., -1, 1, 1)".
      EXPECT_EQ(fake_gmsh::calls(),
                calls_T{std::string(op.result_call) + "([3,1], 2, [3,2,3,3], 4, -1, " + r + ", " + r + ")"});
      // Equal pointers mean that item 0 of each stretchy array reached gmsh directly.
      EXPECT_EQ(fake_gmsh::list_pointers(), (std::vector<const int*>{g1.h, g2.h})) << "handed over without a copy";
      EXPECT_EQ(contents(out.h), (std::vector<int>{3, 4, 3, 5}));
      // out started as NULL, and its first growth takes the 32-item floor of sa_grow_func__ even
      // though only 4 ints arrive.
      EXPECT_EQ(sa_capacity(out.h), 32u);
      EXPECT_EQ(contents(g1.h), (std::vector<int>{3, 1})) << "inputs are never changed";
      EXPECT_EQ(contents(g2.h), (std::vector<int>{3, 2, 3, 3}));
    }
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, BooleansOfEmptyHandlesLeaveAnEmptyOutEmpty)
{
  open();
  for(const operation_case& op : single_booleans) {
    SCOPED_TRACE(op.name);
    fake_gmsh::reset();
    brix_geom_T out = BRIX_GEOM_NULL;
    // NULL handles reach gmsh as empty lists of count 0; the fake returns no pairs, so nothing is
    // pushed and out never gets a block.
    EXPECT_EQ(op.operation(BRIX_GEOM_NULL, BRIX_GEOM_NULL, &out, 0), 0);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{std::string(op.result_call) + "([], 0, [], 0, -1, 0, 0)"});
    EXPECT_EQ(out, BRIX_GEOM_NULL);
  }
}

TEST_F(BrixFake, CutEmptiesItsOutHandleInPlaceTheOthersAppend)
{
  open();
  owned g1(handle_of({3, 1}));
  owned g2(handle_of({3, 2}));
  for(const operation_case& op : operations) {
    for(const std::vector<int>& result : {std::vector<int>{3, 9}, std::vector<int>{}}) {
      SCOPED_TRACE(std::string(op.name) + (result.empty() ? ", no result" : ", one result"));
      fake_gmsh::reset();
      owned out(handle_of({2, 7, 2, 8}));
      // Block, capacity and ints are taken before the call, so growth or a reallocation would
      // show.
      const handle_state before = state_of(out.h);
      fake_gmsh::returns(op.result_call, result, op.result_nth);
      EXPECT_EQ(op.operation(g1.h, g2.h, &out.h, 0), 0);
      // cut clears out in place, dropping 2,7 and 2,8 even when gmsh returns nothing; the others
      // keep those pairs and append after them.
      std::vector<int> expected = std::string(op.name) == "cut" ? std::vector<int>{} : before.ints;
      expected.insert(expected.end(), result.begin(), result.end());
      EXPECT_EQ(contents(out.h), expected);
      // Four ints plus two stay well under capacity 32, and clearing keeps the block, so no case
      // may move or grow out.
      EXPECT_EQ(out.h, before.block);
      EXPECT_EQ(sa_capacity(out.h), before.capacity);
    }
  }
  EXPECT_EQ(messages(), "");
}

// ---- Every operation with an out handle ----------------------------------------

TEST_F(BrixFake, FailedOperationsLeaveTheOutHandleAsItWas)
{
  open();
  owned g1(handle_of({3, 1}));
  owned g2(handle_of({3, 2}));
  for(const operation_case& op : operations) {
    // An empty out is NULL: a failure must not give it a block either.
    for(const std::vector<int>& ints : {std::vector<int>{}, std::vector<int>{2, 7, 2, 8}}) {
      SCOPED_TRACE(std::string(op.name) + (ints.empty() ? ", empty out" : ", full out"));
      fake_gmsh::reset();
      owned out(handle_of(ints));
      const handle_state before = state_of(out.h);
      // gmsh hands back pairs even as it fails: none may reach the handle.
      fake_gmsh::returns(op.result_call, {3, 9}, op.result_nth);
      // Status 6 goes on the call whose pairs are handed back; remove 1 in the next call shows the
      // status comes back unchanged even when inputs were to be removed.
      fake_gmsh::fail(op.result_call, 6, op.result_nth);
      EXPECT_EQ(op.operation(g1.h, g2.h, &out.h, 1), 6);
      // state_of compares block, capacity and ints, so neither appending nor cut's clearing may
      // happen unless gmsh succeeds.
      EXPECT_EQ(state_of(out.h), before);
      EXPECT_EQ(messages(), op.failure) << "written once";
    }
  }
  // The input handles' own pairs must still be as built, even after failures with remove set.
  EXPECT_EQ(contents(g1.h), (std::vector<int>{3, 1}));
  EXPECT_EQ(contents(g2.h), (std::vector<int>{3, 2}));
}

TEST_F(BrixFake, OperationsRefuseANullOutAndAClosedModel)
{
  owned g1(handle_of({3, 1}));
  for(const operation_case& op : operations) {
    SCOPED_TRACE(op.name);
    // A null out is refused with 1 before anything else, and the message is the generic one, not
    // the operation's.
    EXPECT_EQ(op.operation(g1.h, g1.h, nullptr, 0), 1);
    EXPECT_EQ(messages(), "Invalid data !\n");
    brix_geom_T out = BRIX_GEOM_NULL;
    // The model was never opened in this test, so each operation refuses with 1 and writes its own
    // failure message.
    EXPECT_EQ(op.operation(g1.h, g1.h, &out, 0), 1) << "closed model";
    EXPECT_EQ(out, BRIX_GEOM_NULL);
    EXPECT_EQ(messages(), op.failure);
  }
  // No refusal reaches gmsh.
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

// ---- Intersection ---------------------------------------------------------------

TEST_F(BrixFake, IntersectHandsBackTheIntersectionOfTheBoundaries)
{
  open();
  for(const int remove : {0, 1}) {
    SCOPED_TRACE("remove " + std::to_string(remove));
    fake_gmsh::reset();
    owned g1(handle_of({3, 1}));
    owned g2(handle_of({3, 2}));
    owned out(handle_of({2, 9}));
    // The volumes: not handed back, and removed with their boundaries
    // except one that is an input's own (inside the other input).
    fake_gmsh::returns("gmshModelOccIntersect", {3, 3, 3, 2, 3, 6}, 1);
    fake_gmsh::returns("gmshModelGetBoundary", {2, 1, 2, 2}, 1);
    fake_gmsh::returns("gmshModelGetBoundary", {2, 3}, 2);
    fake_gmsh::returns("gmshModelOccIntersect", {2, 4, 2, 5}, 2);
    EXPECT_EQ(brix_intersect(g1.h, g2.h, &out.h, remove), 0);
    const std::string r = std::to_string(remove);
    // Only the first intersect follows remove. The boundaries are taken combined, unoriented and
    // not recursive. The new volumes are removed with recursive 1, so their boundaries go too. The
    // boundary intersection removes neither of its lists.
    EXPECT_EQ(fake_gmsh::calls(), (calls_T{
                                    "gmshModelOccIntersect([3,1], 2, [3,2], 2, -1, " + r + ", " + r + ")",
                                    "gmshModelGetBoundary([3,1], 2, 1, 0, 0)",
                                    "gmshModelGetBoundary([3,2], 2, 1, 0, 0)",
                                    "gmshModelOccRemove([3,3,3,6], 4, 1)",
                                    "gmshModelOccIntersect([2,1,2,2], 4, [2,3], 2, -1, 0, 0)",
                                  }));
    // The old 2,9 stays ahead of the pairs of the second intersect; nothing of the first intersect
    // reaches out.
    EXPECT_EQ(contents(out.h), (std::vector<int>{2, 9, 2, 4, 2, 5}));
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, IntersectReportsAFailureOfEachStepAndStopsThere)
{
  struct row {
    const char* failing;
    int nth;
    // Calls recorded up to and including the failing one. For example, the second
    // gmshModelGetBoundary is call 3, so neither the removal nor the second intersect is made.
    size_t calls_made;
  };
  const row rows[] = {{"gmshModelOccIntersect", 1, 1},
                      {"gmshModelGetBoundary", 1, 2},
                      {"gmshModelGetBoundary", 2, 3},
                      {"gmshModelOccRemove", 1, 4},
                      {"gmshModelOccIntersect", 2, 5}};
  open();
  owned g1(handle_of({3, 1}));
  owned g2(handle_of({3, 2}));
  for(const row& r : rows) {
    SCOPED_TRACE(std::string(r.failing) + " #" + std::to_string(r.nth));
    fake_gmsh::reset();
    // 3,3 is no input's volume, so the removal step is reached and its failure row can fire.
    fake_gmsh::returns("gmshModelOccIntersect", {3, 3}, 1);
    fake_gmsh::returns("gmshModelGetBoundary", {2, 1}, 1);
    fake_gmsh::returns("gmshModelGetBoundary", {2, 3}, 2);
    fake_gmsh::returns("gmshModelOccIntersect", {2, 4}, 2);
    fake_gmsh::fail(r.failing, 7, r.nth);
    owned out(handle_of({2, 9}));
    const handle_state before = state_of(out.h);
    EXPECT_EQ(brix_intersect(g1.h, g2.h, &out.h, 0), 7);
    EXPECT_EQ(fake_gmsh::calls().size(), r.calls_made);
    EXPECT_EQ(state_of(out.h), before);
    EXPECT_EQ(messages(), "Intersection not possible !\n");
  }
}

// ---- Boundary and removal ---------------------------------------------------------

TEST_F(BrixFake, BoundaryAppendsTheCombinedUnorientedBoundary)
{
  open();
  owned g(handle_of({3, 1, 3, 2}));
  owned out;
  fake_gmsh::returns("gmshModelGetBoundary", {2, 1, 2, 2});
  EXPECT_EQ(brix_boundary(g.h, &out.h), 0);
  // One call covers both volumes, with combined 1: the result is the boundary of the group, not of
  // each volume.
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshModelGetBoundary([3,1,3,2], 4, 1, 0, 0)"});
  EXPECT_EQ(fake_gmsh::list_pointers(), std::vector<const int*>{g.h});
  EXPECT_EQ(contents(out.h), (std::vector<int>{2, 1, 2, 2}));
  // A NULL out gets the 32-item floor on its first growth.
  EXPECT_EQ(sa_capacity(out.h), 32u);
  EXPECT_EQ(contents(g.h), (std::vector<int>{3, 1, 3, 2}));
}

TEST_F(BrixFake, RemoveDeletesTheEntitiesNotTheirBoundaries)
{
  open();
  owned g(handle_of({3, 1, 3, 2}));
  EXPECT_EQ(brix_remove(g.h), 0);
  EXPECT_EQ(brix_remove(BRIX_GEOM_NULL), 0);
  // Recursive 0 leaves the boundaries in place; a NULL handle still makes the call, with an empty
  // list of count 0.
  EXPECT_EQ(fake_gmsh::calls(), (calls_T{"gmshModelOccRemove([3,1,3,2], 4, 0)", "gmshModelOccRemove([], 0, 0)"}));
  EXPECT_EQ(fake_gmsh::list_pointers()[0], g.h);
  EXPECT_EQ(contents(g.h), (std::vector<int>{3, 1, 3, 2})) << "the caller still holds and releases it";
  EXPECT_EQ(messages(), "");

  // gmsh's status 4 is returned as it is.
  fake_gmsh::fail("gmshModelOccRemove", 4);
  EXPECT_EQ(brix_remove(g.h), 4);
  EXPECT_EQ(messages(), "Can't remove geometry !\n");

  close();
  fake_gmsh::reset();
  // After close() the refusal is 1, with the same message, and no gmsh call is made.
  EXPECT_EQ(brix_remove(g.h), 1) << "closed model";
  EXPECT_EQ(messages(), "Can't remove geometry !\n");
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

// ---- Each pair handed back once ------------------------------------------------------

TEST_F(BrixFake, OperationsHandBackEachPairOnceInTheOrderOfFirstAppearance)
{
  // gmsh 4.8's fuse can list an untouched tool twice; a handle naming a
  // volume twice would cancel its faces out of an export.
  open();
  owned g1(handle_of({3, 1}));
  owned g2(handle_of({3, 2}));
  for(const operation_case& op : operations) {
    SCOPED_TRACE(op.name);
    fake_gmsh::reset();
    owned out(handle_of({3, 5}));  // what the handle held is the caller's: kept as it is
    // Trace: first appearances keep 3,7, then 3,5, 2,7 and 3,6. 2,7 differs from 3,7 by its
    // dimension, and the later 3,7, 3,5 and 3,7 are dropped.
    fake_gmsh::returns(op.result_call, {3, 7, 3, 5, 2, 7, 3, 7, 3, 6, 3, 5, 3, 7}, op.result_nth);
    EXPECT_EQ(op.operation(g1.h, g2.h, &out.h, 0), 0);
    // Duplicates are looked for only among gmsh's pairs: the 3,5 that out already held stays, and
    // 3,5 is appended again.
    std::vector<int> expected = std::string(op.name) == "cut" ? std::vector<int>{} : std::vector<int>{3, 5};
    expected.insert(expected.end(), {3, 7, 3, 5, 2, 7, 3, 6});
    EXPECT_EQ(contents(out.h), expected);
  }
  EXPECT_EQ(messages(), "");
}

// ---- Copies -------------------------------------------------------------------------

TEST_F(BrixFake, CopyAppendsTheCopiesPairs)
{
  open();
  owned g(handle_of({3, 1, 2, 5}));
  owned out(handle_of({3, 9}));
  fake_gmsh::returns("gmshModelOccCopy", {3, 2, 2, 6});
  EXPECT_EQ(brix_copy(g.h, &out.h), 0);
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshModelOccCopy([3,1,2,5], 4)"});
  EXPECT_EQ(fake_gmsh::list_pointers(), std::vector<const int*>{g.h}) << "handed over without a copy";
  EXPECT_EQ(contents(out.h), (std::vector<int>{3, 9, 3, 2, 2, 6}));
  EXPECT_EQ(contents(g.h), (std::vector<int>{3, 1, 2, 5}));
  // Copies appended to the handle they copy.
  fake_gmsh::returns("gmshModelOccCopy", {3, 3, 2, 7});
  // The out handle is the copied one: gmsh's two new pairs land after its own four ints.
  EXPECT_EQ(brix_copy(g.h, &g.h), 0);
  EXPECT_EQ(contents(g.h), (std::vector<int>{3, 1, 2, 5, 3, 3, 2, 7}));
  // An empty handle is an empty list for gmsh to judge.
  owned none;
  // No pairs come back for the empty list, so none.h stays NULL.
  EXPECT_EQ(brix_copy(BRIX_GEOM_NULL, &none.h), 0);
  EXPECT_EQ(fake_gmsh::calls().back(), "gmshModelOccCopy([], 0)");
  EXPECT_EQ(none.h, BRIX_GEOM_NULL);
  EXPECT_EQ(messages(), "");
}
