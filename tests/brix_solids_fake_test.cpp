// Solids and rigid transformations on the recording fake of gmsh: the exact
// calls, the handle rules, refused arguments and failure paths.
#include "brix_fake.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using numbers_T = std::vector<double>;

// ---- Solids ------------------------------------------------------------------

struct solid_case {
  // Name of the gmsh function this solid calls; the tests use it to label a trace, to make the
  // fake fail, or to set the tag the fake returns.
  const char* gmsh_name;
  // Exact text reported when the solid can't be made, whether the model is closed or gmsh fails; a
  // refused argument reports "Invalid data !\n" instead.
  const char* failure;
  numbers_T numbers;  // every double argument, in order
  // Adapts the flat number list to the brix_add* call: the pointer arguments point into `n`, so
  // n[0..2] is the corner or centre and n[3..5] the extents or axis.
  res_T (*add)(const numbers_T& n, brix_geom_T* geom);
  // The -1 is gmsh's tag argument, leaving the choice to gmsh. In `kinds`, P marks a radius that
  // may not be 0 and R the torus radii, as the bounds test explains.
  const char* call;  // the gmsh call made for `numbers`
  const char* kinds;  // of each number: L a length, S a size, A an angle, H a component of the height
};

// One row per solid. gmsh's argument order can differ from brix's: the cylinder's radius 0.5 and
// angle 2 sit on either side of the tag, giving "0.5, -1, 2". The torus about z keeps no axis
// numbers in its call.
const solid_case solids[] = {
  {"gmshModelOccAddBox", "Can't create box !\n", {1, 2, 3, 4, 5, 6},
   [](const numbers_T& n, brix_geom_T* geom) { return brix_addbox(&n[0], &n[3], geom); },
   "gmshModelOccAddBox(1, 2, 3, 4, 5, 6, -1)", "LLLSSS"},
  {"gmshModelOccAddCylinder", "Can't create cylinder !\n", {1, 2, 3, 4, 5, 6, 0.5, 2},
   [](const numbers_T& n, brix_geom_T* geom) { return brix_addcylinder(&n[0], &n[3], n[6], n[7], geom); },
   "gmshModelOccAddCylinder(1, 2, 3, 4, 5, 6, 0.5, -1, 2)", "LLLHHHSA"},
  {"gmshModelOccAddSphere", "Can't create sphere !\n", {1, 2, 3, 0.5},
   [](const numbers_T& n, brix_geom_T* geom) { return brix_addsphere(&n[0], n[3], geom); },
   "gmshModelOccAddSphere(1, 2, 3, 0.5, -1, -1.5707963267948966, 1.5707963267948966, 6.2831853071795862)",
   "LLLS"},
  {"gmshModelOccAddCone", "Can't create cone !\n", {1, 2, 3, 4, 5, 6, 1, 0.5},
   [](const numbers_T& n, brix_geom_T* geom) { return brix_addcone(&n[0], &n[3], n[6], n[7], geom); },
   "gmshModelOccAddCone(1, 2, 3, 4, 5, 6, 1, 0.5, -1, 6.2831853071795862)", "LLLHHHPP"},
  // About the z axis: gmsh's own torus, not turned.
  {"gmshModelOccAddTorus", "Can't create torus !\n", {1, 2, 3, 0, 0, 2, 2, 0.5},
   [](const numbers_T& n, brix_geom_T* geom) { return brix_addtorus(&n[0], &n[3], n[6], n[7], geom); },
   "gmshModelOccAddTorus(1, 2, 3, 2, 0.5, -1, 6.2831853071795862)", "LLLHHHRR"},
  {"gmshModelOccAddWedge", "Can't create wedge !\n", {1, 2, 3, 4, 5, 6, 0.5},
   [](const numbers_T& n, brix_geom_T* geom) { return brix_addwedge(&n[0], &n[3], n[6], geom); },
   "gmshModelOccAddWedge(1, 2, 3, 4, 5, 6, -1, 0.5)", "LLLSSSS"},
};

const double vec[3] = {1, 2, 3};
const double origin[3] = {0, 0, 0};
const double z_axis[3] = {0, 0, 1};
// A unit square in the plane y = 0, from x = 1: off the z axis.
const double square[12] = {1, 0, 0, 2, 0, 0, 2, 0, 1, 1, 0, 1};

// The three non-finite values; the refusal tests put each one into every numeric slot in turn.
const double non_finite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};

} // namespace

// Each solid makes one gmsh call and yields a new handle holding a single {3, tag} pair, with the
// tag taken from gmsh's answer.
TEST_F(BrixFake, SolidsAskGmshForANewVolume)
{
  open();
  for(const solid_case& s : solids) {
    SCOPED_TRACE(s.gmsh_name);
    // reset clears the call log and restarts the fake's tags at 1, which is why every solid
    // expects the pair {3, 1}.
    fake_gmsh::reset();
    owned first;
    EXPECT_EQ(s.add(s.numbers, &first.h), 0);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{s.call});
    EXPECT_EQ(contents(first.h), (std::vector<int>{3, 1})) << "the tag gmsh returned";
    // A new handle reserves room for 32 ints, not only for the two it holds.
    EXPECT_EQ(sa_capacity(first.h), 32u);

    owned second;
    // The fake returns 42 for this call, so the handle must carry gmsh's tag and not a count kept
    // by brix.
    fake_gmsh::returns_tag(s.gmsh_name, 42);
    EXPECT_EQ(s.add(s.numbers, &second.h), 0);
    EXPECT_EQ(contents(second.h), (std::vector<int>{3, 42}));
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, SolidsReplaceTheHandleRatherThanExtendIt)
{
  open();
  for(const solid_case& s : solids) {
    SCOPED_TRACE(s.gmsh_name);
    fake_gmsh::reset();
    // `old` owns and later frees the starting array; `h` is a copy, so the test can see whether
    // brix writes a different pointer into it.
    const owned old(handle_of({2, 7, 2, 8}));
    brix_geom_T h = old.h;
    EXPECT_EQ(s.add(s.numbers, &h), 0);
    // brix allocated a new array and left `old` alone, so each array needs its own owner to be
    // freed.
    const owned first(h);
    EXPECT_NE(h, old.h);
    EXPECT_EQ(contents(h), (std::vector<int>{3, 1}));
    EXPECT_EQ(sa_capacity(h), 32u);
    EXPECT_EQ(contents(old.h), (std::vector<int>{2, 7, 2, 8})) << "the old array is left as it was";

    // A second solid on the same handle: only the second one remains.
    EXPECT_EQ(s.add(s.numbers, &h), 0);
    const owned second(h);
    EXPECT_EQ(contents(h), (std::vector<int>{3, 2}));
    // The second solid did not touch the array made by the first; the fake's tag counter went on
    // from 1 to 2.
    EXPECT_EQ(contents(first.h), (std::vector<int>{3, 1}));
  }
}

TEST_F(BrixFake, SolidsLeaveTheHandleWhenGmshFails)
{
  open();
  for(const solid_case& s : solids) {
    // Both an empty and a filled handle are tried, so an untouched handle can't be confused with
    // one that was cleared.
    for(const std::vector<int>& ints : {std::vector<int>{}, std::vector<int>{2, 7}}) {
      SCOPED_TRACE(std::string(s.gmsh_name) + (ints.empty() ? ", empty handle" : ", full handle"));
      fake_gmsh::reset();
      owned geom(handle_of(ints));
      const handle_state before = state_of(geom.h);
      // The fake's call returns error 5, and brix must hand that same code back to the caller.
      fake_gmsh::fail(s.gmsh_name, 5);
      EXPECT_EQ(s.add(s.numbers, &geom.h), 5);
      EXPECT_EQ(state_of(geom.h), before);
      // The call appears in the log, so the arguments passed validation and the failure came from
      // gmsh.
      EXPECT_EQ(fake_gmsh::calls(), calls_T{s.call});
      EXPECT_EQ(messages(), s.failure);
    }
  }
}

TEST_F(BrixFake, SolidsRefuseNullPointersAndShapesGmshCannotMesh)
{
  struct row {
    const char* what;
    res_T (*add)(brix_geom_T* geom);
  };
  // Null pointers and shapes gmsh can't mesh. Each is refused with 1 and the generic message, and
  // none reaches gmsh. The wedge's last value, 0, is valid; only the null pointer is at fault.
  const row rows[] = {
    {"box corner", [](brix_geom_T* g) { return brix_addbox(nullptr, vec, g); }},
    {"box extents", [](brix_geom_T* g) { return brix_addbox(vec, nullptr, g); }},
    {"cylinder centre", [](brix_geom_T* g) { return brix_addcylinder(nullptr, vec, 1, 1, g); }},
    {"cylinder axis", [](brix_geom_T* g) { return brix_addcylinder(vec, nullptr, 1, 1, g); }},
    {"sphere centre", [](brix_geom_T* g) { return brix_addsphere(nullptr, 1, g); }},
    {"cone centre", [](brix_geom_T* g) { return brix_addcone(nullptr, vec, 1, 0.5, g); }},
    {"cone axis", [](brix_geom_T* g) { return brix_addcone(vec, nullptr, 1, 0.5, g); }},
    {"torus centre", [](brix_geom_T* g) { return brix_addtorus(nullptr, vec, 2, 0.5, g); }},
    {"torus axis", [](brix_geom_T* g) { return brix_addtorus(vec, nullptr, 2, 0.5, g); }},
    {"wedge corner", [](brix_geom_T* g) { return brix_addwedge(nullptr, vec, 0, g); }},
    {"wedge extents", [](brix_geom_T* g) { return brix_addwedge(vec, nullptr, 0, g); }},
    {"prism points", [](brix_geom_T* g) { return brix_addprism(nullptr, 4, vec, g); }},
    {"prism extrusion", [](brix_geom_T* g) { return brix_addprism(square, 4, nullptr, g); }},
    {"revolution points", [](brix_geom_T* g) { return brix_addrevolution(nullptr, 4, origin, z_axis, 1, g); }},
    {"revolution point", [](brix_geom_T* g) { return brix_addrevolution(square, 4, nullptr, z_axis, 1, g); }},
    {"revolution axis", [](brix_geom_T* g) { return brix_addrevolution(square, 4, origin, nullptr, 1, g); }},
    // At an apex gmsh's curvature-driven sizes never stop shrinking.
    {"cone with a pointed top", [](brix_geom_T* g) { return brix_addcone(vec, z_axis, 1, 0, g); }},
    {"cone with a pointed base", [](brix_geom_T* g) { return brix_addcone(vec, z_axis, 0, 1, g); }},
    {"cone of two zero radii", [](brix_geom_T* g) { return brix_addcone(vec, z_axis, 0, 0, g); }},
    {"cone with a top radius of 9e-6", [](brix_geom_T* g) { return brix_addcone(vec, z_axis, 1, 9e-6, g); }},
    // A tube that reaches the axis crosses itself: meshing never finishes.
    {"torus tube as wide as its circle", [](brix_geom_T* g) { return brix_addtorus(vec, z_axis, 1, 1, g); }},
    {"torus tube wider than its circle", [](brix_geom_T* g) { return brix_addtorus(vec, z_axis, 0.5, 2, g); }},
    {"torus hole of 5e-6", [](brix_geom_T* g) { return brix_addtorus(vec, z_axis, 1, 1 - 5e-6, g); }},
    {"torus of zero circle", [](brix_geom_T* g) { return brix_addtorus(vec, z_axis, 0, 0.5, g); }},
    {"torus of tube 1e-6", [](brix_geom_T* g) { return brix_addtorus(vec, z_axis, 1, 1e-6, g); }},
    {"torus of circle 2e5", [](brix_geom_T* g) { return brix_addtorus(vec, z_axis, 2e5, 1, g); }},
    {"torus about a zero axis", [](brix_geom_T* g) { return brix_addtorus(vec, origin, 2, 0.5, g); }},
    {"torus about an axis of 9e-6", [](brix_geom_T* g) {
       const double tiny[3] = {0, 9e-6, 0};
       return brix_addtorus(vec, tiny, 2, 0.5, g);
     }},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned geom(handle_of({2, 7}));
    const handle_state before = state_of(geom.h);
    // The handle already holds {2, 7}; a refusal must leave both its pointer and its contents as
    // they were.
    EXPECT_EQ(r.add(&geom.h), 1);
    EXPECT_EQ(state_of(geom.h), before);
    EXPECT_EQ(messages(), "Invalid data !\n");
  }
  // No handle variable to write to.
  for(const solid_case& s : solids) {
    SCOPED_TRACE(std::string(s.gmsh_name) + ", null handle");
    // With no handle variable there is nowhere to put a result, so the call is refused even though
    // every number is valid.
    EXPECT_EQ(s.add(s.numbers, nullptr), 1);
    EXPECT_EQ(messages(), "Invalid data !\n");
  }
  // The log was never reset in this test, so an empty log proves that no row reached gmsh.
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

TEST_F(BrixFake, SolidsRefuseNonFiniteNumbers)
{
  // gmsh aborts the process on such numbers: none may reach it.
  open();
  for(const solid_case& s : solids) {
    // Each slot of each solid gets each non-finite value, with the other numbers left valid.
    for(size_t i = 0; i < s.numbers.size(); ++i) {
      for(const double bad : non_finite) {
        SCOPED_TRACE(std::string(s.gmsh_name) + " number " + std::to_string(i) + " = " + std::to_string(bad));
        numbers_T n = s.numbers;
        n[i] = bad;
        // A null handle goes in, and it must still be null after the refusal.
        brix_geom_T h = BRIX_GEOM_NULL;
        EXPECT_EQ(s.add(n, &h), 1);
        EXPECT_EQ(h, BRIX_GEOM_NULL);
        EXPECT_EQ(messages(), "Invalid data !\n");
      }
    }
  }
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

// Zero and negative extents, radii and angles reach gmsh unchanged; brix leaves those to gmsh. A
// zero cylinder axis, meaning height 0, passes as a size of 0.
TEST_F(BrixFake, SolidsHandZeroAndNegativeSizesToGmsh)
{
  struct row {
    res_T (*add)(brix_geom_T* geom);
    const char* call;
  };
  const row rows[] = {
    {[](brix_geom_T* g) {
       const double corner[3] = {-1, 0, 0}, extents[3] = {0, -1, 2};
       return brix_addbox(corner, extents, g);
     },
     "gmshModelOccAddBox(-1, 0, 0, 0, -1, 2, -1)"},
    {[](brix_geom_T* g) {
       const double axis[3] = {0, 0, 0};
       return brix_addcylinder(vec, axis, 0, -1, g);
     },
     "gmshModelOccAddCylinder(1, 2, 3, 0, 0, 0, 0, -1, -1)"},
    {[](brix_geom_T* g) { return brix_addsphere(vec, -2, g); },
     "gmshModelOccAddSphere(1, 2, 3, -2, -1, -1.5707963267948966, 1.5707963267948966, 6.2831853071795862)"},
    {[](brix_geom_T* g) { return brix_addcone(vec, origin, -1, 1, g); },
     "gmshModelOccAddCone(1, 2, 3, 0, 0, 0, -1, 1, -1, 6.2831853071795862)"},
    {[](brix_geom_T* g) { return brix_addtorus(vec, z_axis, 1, -1, g); },
     "gmshModelOccAddTorus(1, 2, 3, 1, -1, -1, 6.2831853071795862)"},
    {[](brix_geom_T* g) {
       const double extents[3] = {0, -1, 2};
       return brix_addwedge(vec, extents, -1, g);
     },
     "gmshModelOccAddWedge(1, 2, 3, 0, -1, 2, -1, -1)"},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.call);
    fake_gmsh::reset();
    owned geom;
    // A result of 0 with the call logged shows brix did not refuse these values itself.
    EXPECT_EQ(r.add(&geom.h), 0) << "gmsh decides";
    EXPECT_EQ(fake_gmsh::calls(), calls_T{r.call});
  }
}

// open() is never called here, so the model is closed. Each solid returns 1 with its own failure
// message and makes no call.
TEST_F(BrixFake, SolidsOnAClosedModelReportTheirFailure)
{
  for(const solid_case& s : solids) {
    SCOPED_TRACE(s.gmsh_name);
    brix_geom_T h = BRIX_GEOM_NULL;
    EXPECT_EQ(s.add(s.numbers, &h), 1);
    EXPECT_EQ(h, BRIX_GEOM_NULL);
    EXPECT_EQ(messages(), s.failure);
  }
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

// ---- Rigid transformations ------------------------------------------------------

namespace {

struct transform_case {
  const char* gmsh_name;
  const char* failure;
  numbers_T numbers;  // every double argument, in order
  res_T (*apply)(brix_geom_T geom, const numbers_T& n);
  // The 4 after the list is its length in ints: two {dim, tag} pairs.
  const char* call;  // the gmsh call made for the handle {3, 1, 3, 2} and `numbers`
  const char* kinds;  // of each number: L a length, A an angle
};

// Mirror is passed the plane coefficients a, b, c, d: the normal, with d = -(normal · point) =
// -(0·1 + 0·2 + 2·3) = -6. brix_scale maps to gmsh's Dilate.
const transform_case transforms[] = {
  {"gmshModelOccTranslate", "Translation not possible !\n", {1, 2, 3},
   [](brix_geom_T geom, const numbers_T& n) { return brix_translate(geom, &n[0]); },
   "gmshModelOccTranslate([3,1,3,2], 4, 1, 2, 3)", "LLL"},
  {"gmshModelOccRotate", "Rotation not possible !\n", {1, 2, 3, 4, 5, 6, 0.5},
   [](brix_geom_T geom, const numbers_T& n) { return brix_rotate(geom, &n[0], &n[3], n[6]); },
   "gmshModelOccRotate([3,1,3,2], 4, 1, 2, 3, 4, 5, 6, 0.5)", "LLLLLLA"},
  // The plane through (1, 2, 3) normal to z: 2 z - 6 = 0.
  {"gmshModelOccMirror", "Mirror not possible !\n", {1, 2, 3, 0, 0, 2},
   [](brix_geom_T geom, const numbers_T& n) { return brix_mirror(geom, &n[0], &n[3]); },
   "gmshModelOccMirror([3,1,3,2], 4, 0, 0, 2, -6)", "LLLHHH"},
  {"gmshModelOccDilate", "Scale not possible !\n", {1, 2, 3, 2, -1, 0.5},
   [](brix_geom_T geom, const numbers_T& n) { return brix_scale(geom, &n[0], &n[3]); },
   "gmshModelOccDilate([3,1,3,2], 4, 1, 2, 3, 2, -1, 0.5)", "LLLPPP"},
};

// Numbers on both sides of what gmsh can mesh, by kind: lengths within
// 1e5 in magnitude, sizes also 0 or at least 1e-5, angles finite.
struct bound_case {
  char kind;
  double value;
  bool accepted;
};
// The limits by kind. A length is accepted at ±1e5 and refused at 1.000001e5. A size also takes 0
// and magnitudes from 1e-5 up, so 9.99e-6, -1e-9 and 1e-300 are refused. An angle only needs to be
// finite, so ±1e100 passes.
const bound_case bounds[] = {
  {'L', 1e5, true},       {'L', -1e5, true},      {'L', 1.000001e5, false}, {'L', -1e6, false},
  {'L', 1e18, false},     {'S', 1e5, true},       {'S', -1e5, true},        {'S', 1.000001e5, false},
  {'S', 1e20, false},     {'S', 1e-5, true},      {'S', -1e-5, true},       {'S', 0, true},
  {'S', 9.99e-6, false},  {'S', -1e-9, false},    {'S', 1e-300, false},     {'A', 1e100, true},
  {'A', -1e100, true},
};

} // namespace

TEST_F(BrixFake, TransformationsHandTheHandleToGmshUnchanged)
{
  open();
  for(const transform_case& t : transforms) {
    SCOPED_TRACE(t.gmsh_name);
    fake_gmsh::reset();
    // A handle holding two solids goes to gmsh as the list [3,1,3,2] of length 4.
    owned geom(handle_of({3, 1, 3, 2}));
    const handle_state before = state_of(geom.h);
    EXPECT_EQ(t.apply(geom.h, t.numbers), 0);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{t.call});
    // The fake records the list pointer it received, and it equals the handle, so brix passes its
    // own array and does not build a copy.
    EXPECT_EQ(fake_gmsh::list_pointers(), std::vector<const int*>{geom.h}) << "handed over without a copy";
    EXPECT_EQ(state_of(geom.h), before);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, TransformationsHandZerosToGmsh)
{
  const double zero[3] = {0, 0, 0};
  open();
  owned geom(handle_of({3, 1}));
  // A zero translation and a zero angle are valid; only the rotation axis, `vec`, must be
  // non-zero.
  EXPECT_EQ(brix_translate(geom.h, zero), 0);
  EXPECT_EQ(brix_rotate(geom.h, zero, vec, 0), 0);
  EXPECT_EQ(fake_gmsh::calls(), (calls_T{"gmshModelOccTranslate([3,1], 2, 0, 0, 0)",
                                         "gmshModelOccRotate([3,1], 2, 0, 0, 0, 1, 2, 3, 0)"}));
  // An empty but allocated handle is a list of length 0 for gmsh to judge.
  sa_clear(geom.h);
  fake_gmsh::reset();
  // After sa_clear the handle is still allocated, so it is passed as an empty list. Only
  // BRIX_GEOM_NULL is refused, as tested further on.
  EXPECT_EQ(brix_translate(geom.h, vec), 0);
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshModelOccTranslate([], 0, 1, 2, 3)"});
}

TEST_F(BrixFake, TransformationsRefuseNullArgumentsDegenerateVectorsAndNonFiniteNumbers)
{
  struct row {
    const char* what;
    res_T (*apply)(brix_geom_T geom);
  };
  // Null pointers, plus a zero or short mirror normal and zero scale factors. gmsh would accept
  // the last four, so brix refuses them itself.
  const row rows[] = {
    {"translation vector", [](brix_geom_T g) { return brix_translate(g, nullptr); }},
    {"rotation point", [](brix_geom_T g) { return brix_rotate(g, nullptr, vec, 1); }},
    {"rotation axis", [](brix_geom_T g) { return brix_rotate(g, vec, nullptr, 1); }},
    {"rotation point and axis", [](brix_geom_T g) { return brix_rotate(g, nullptr, nullptr, 1); }},
    {"mirror point", [](brix_geom_T g) { return brix_mirror(g, nullptr, vec); }},
    {"mirror normal", [](brix_geom_T g) { return brix_mirror(g, vec, nullptr); }},
    {"scale centre", [](brix_geom_T g) { return brix_scale(g, nullptr, vec); }},
    {"scale factors", [](brix_geom_T g) { return brix_scale(g, vec, nullptr); }},
    // gmsh reports success for both and leaves the solid as it was, or flat.
    {"mirror across a zero normal", [](brix_geom_T g) { return brix_mirror(g, vec, origin); }},
    {"mirror across a normal of 9e-6",
     [](brix_geom_T g) {
       // 9e-6 is just below the 1e-5 that this file uses as the smallest accepted size.
       const double tiny[3] = {9e-6, 0, 0};
       return brix_mirror(g, vec, tiny);
     }},
    {"scale by 0 along x",
     [](brix_geom_T g) {
       const double flat[3] = {0, 1, 1};
       return brix_scale(g, vec, flat);
     }},
    {"scale by 0 along z",
     [](brix_geom_T g) {
       // -0.0 compares equal to 0, so a negative zero factor is refused like 0.
       const double flat[3] = {1, 1, -0.0};
       return brix_scale(g, vec, flat);
     }},
  };
  open();
  // One handle is reused by every row, and the check at the end shows it was never changed.
  owned geom(handle_of({3, 1}));
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.apply(geom.h), 1);
    EXPECT_EQ(messages(), "Invalid data !\n");
  }
  for(const transform_case& t : transforms) {
    SCOPED_TRACE(t.gmsh_name);
    // BRIX_GEOM_NULL is refused as an empty handle, unlike the allocated empty array that is
    // passed on in the zero test.
    EXPECT_EQ(t.apply(BRIX_GEOM_NULL, t.numbers), 1) << "the empty handle";
    EXPECT_EQ(messages(), "Invalid data !\n");
    for(size_t i = 0; i < t.numbers.size(); ++i) {
      for(const double bad : non_finite) {
        SCOPED_TRACE("number " + std::to_string(i) + " = " + std::to_string(bad));
        numbers_T n = t.numbers;
        n[i] = bad;
        EXPECT_EQ(t.apply(geom.h, n), 1);
        EXPECT_EQ(messages(), "Invalid data !\n");
      }
    }
  }
  EXPECT_EQ(contents(geom.h), (std::vector<int>{3, 1}));
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

TEST_F(BrixFake, TransformationsReportGmshFailureAndAClosedModel)
{
  // The model isn't opened yet, so the first loop meets a closed model: each call returns 1 with
  // its own message and makes no call.
  owned geom(handle_of({3, 1, 3, 2}));
  for(const transform_case& t : transforms) {
    SCOPED_TRACE(t.gmsh_name);
    EXPECT_EQ(t.apply(geom.h, t.numbers), 1) << "closed model";
    EXPECT_EQ(messages(), t.failure);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{});
  }
  open();
  for(const transform_case& t : transforms) {
    SCOPED_TRACE(t.gmsh_name);
    fake_gmsh::reset();
    // The error code 8 from gmsh is returned as it is, and the call has still been logged.
    fake_gmsh::fail(t.gmsh_name, 8);
    EXPECT_EQ(t.apply(geom.h, t.numbers), 8);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{t.call});
    EXPECT_EQ(messages(), t.failure);
  }
  EXPECT_EQ(contents(geom.h), (std::vector<int>{3, 1, 3, 2}));
}

// gmsh aborts the process, hangs or makes an empty mesh beyond these bounds:
// such numbers never reach it.
TEST_F(BrixFake, SolidsAndTransformationsRefuseNumbersGmshCannotMesh)
{
  struct row {
    std::string name;
    numbers_T numbers;
    const char* kinds;
    // A std::function, because these lambdas capture the table row and the handle, which a plain
    // function pointer can't do.
    std::function<res_T(const numbers_T&)> apply;
  };
  // The handle is declared before `rows` because the transform lambdas capture it by reference.
  owned geom(handle_of({3, 1}));
  std::vector<row> rows;
  for(const solid_case& s : solids)
    rows.push_back({s.gmsh_name, s.numbers, s.kinds, [&s](const numbers_T& n) {
                      owned out;
                      return s.add(n, &out.h);
                    }});
  for(const transform_case& t : transforms)
    rows.push_back({t.gmsh_name, t.numbers, t.kinds, [&t, &geom](const numbers_T& n) { return t.apply(geom.h, n); }});
  // Building `rows` makes no calls, so the model only has to be open for the loop below.
  open();
  for(const row& r : rows) {
    for(size_t i = 0; i < r.numbers.size(); ++i) {
      for(const bound_case& b : bounds) {
        // A size is a length too; so is a component of the cylinder's axis,
        // whose length, the height, is a size (checked below).
        const char kind = r.kinds[i];
        // A radius that may not be 0 (P) is a size that is not 0; the
        // torus's radii (R) have bounds of their own, checked elsewhere.
        const bool applies = b.kind == kind || (b.kind == 'L' && kind == 'S') ||
                             (b.kind == 'L' && (kind == 'H' || kind == 'P') && !b.accepted) ||
                             (b.kind == 'S' && kind == 'P' && b.value != 0);
        // For example, the cone's radius (P) with {'S', 0} is skipped, since 0 is refused there.
        // {'L', 1e5, true} on a cylinder axis component (H) is skipped too: replacing the 4 of the
        // axis (4, 5, 6) with 1e5 gives a height above 1e5, which is refused. Only the refusing
        // lengths carry over to H.
        if(!applies) continue;
        SCOPED_TRACE(r.name + " number " + std::to_string(i) + " = " + std::to_string(b.value));
        numbers_T n = r.numbers;
        n[i] = b.value;
        fake_gmsh::reset();
        EXPECT_EQ(r.apply(n), b.accepted ? 0 : 1);
        // An accepted value gives exactly one logged call and a refused one gives none, so
        // refusals are shown never to reach gmsh.
        EXPECT_EQ(fake_gmsh::calls().size(), b.accepted ? 1u : 0u);
        EXPECT_EQ(messages(), b.accepted ? "" : "Invalid data !\n");
      }
    }
  }
  // A cylinder's height is the length of its axis.
  const double axes[][3] = {{0, 0, 9e-6}, {6e-6, 6e-6, 6e-6}, {0, 0, 1e-5}, {6e4, 0, 8e4}, {8e4, 0, 8e4}};
  // The axis lengths are 9e-6 (refused), √3·6e-6 ≈ 1.04e-5, 1e-5, √(6e4² + 8e4²) = 1e5 (all
  // accepted), and 8e4·√2 ≈ 1.13e5 (refused).
  const bool accepted[] = {false, true, true, true, false};
  for(size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("cylinder axis " + std::to_string(i));
    fake_gmsh::reset();
    owned out;
    EXPECT_EQ(brix_addcylinder(vec, axes[i], 1, 1, &out.h), accepted[i] ? 0 : 1);
    EXPECT_EQ(messages(), accepted[i] ? "" : "Invalid data !\n");
  }
}

// ---- Cones and tori -----------------------------------------------------------------

TEST_F(BrixFake, ATorusOffTheZAxisIsTurnedOntoItsAxis)
{
  struct row {
    double axis[3];
    calls_T calls;
  };
  // The expected turn is about z × axis through the centre, by the angle between z and the axis.
  // For (0, 1, 1) that is the axis (-1, 0, 0) and the angle π/4. An axis of (0, 0, -3) needs no
  // turn.
  const row rows[] = {
    {{0, 0, -3}, {"gmshModelOccAddTorus(1, 2, 3, 2, 0.5, -1, 6.2831853071795862)"}},  // upside down: the same torus
    {{2, 0, 0},
     {"gmshModelOccAddTorus(1, 2, 3, 2, 0.5, -1, 6.2831853071795862)",
      "gmshModelOccRotate([3,1], 2, 1, 2, 3, -0, 2, 0, 1.5707963267948966)"}},
    {{0, 1, 1},
     {"gmshModelOccAddTorus(1, 2, 3, 2, 0.5, -1, 6.2831853071795862)",
      "gmshModelOccRotate([3,1], 2, 1, 2, 3, -1, 0, 0, 0.78539816339744828)"}},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.calls.back());
    fake_gmsh::reset();
    owned torus;
    EXPECT_EQ(brix_addtorus(vec, r.axis, 2, 0.5, &torus.h), 0);
    EXPECT_EQ(fake_gmsh::calls(), r.calls);
    EXPECT_EQ(contents(torus.h), (std::vector<int>{3, 1}));
  }
  // A failed turn leaves no torus behind.
  fake_gmsh::reset();
  // The torus is created, then turning it fails with 3. The torus is removed with the recursive
  // flag 1, and the handle keeps its old state.
  fake_gmsh::fail("gmshModelOccRotate", 3);
  owned torus(handle_of({2, 7}));
  const handle_state before = state_of(torus.h);
  EXPECT_EQ(brix_addtorus(vec, rows[1].axis, 2, 0.5, &torus.h), 3);
  EXPECT_EQ(fake_gmsh::calls(), (calls_T{rows[1].calls[0], rows[1].calls[1], "gmshModelOccRemove([3,1], 2, 1)"}));
  EXPECT_EQ(state_of(torus.h), before);
  EXPECT_EQ(messages(), "Can't create torus !\n");
}

TEST_F(BrixFake, ConesAndToriJustWithinTheirLimitsReachGmsh)
{
  open();
  // Just within: a hole and a top of the smallest size.
  owned torus, cone;
  // The hole is r1 - r2 = 2e-5 and the cone's top is 1e-5. Both are at or above the 1e-5 limit,
  // unlike the refused 5e-6 and 9e-6.
  EXPECT_EQ(brix_addtorus(vec, z_axis, 1, 1 - 2e-5, &torus.h), 0);
  EXPECT_EQ(brix_addcone(vec, z_axis, 1, 1e-5, &cone.h), 0);
  EXPECT_EQ(fake_gmsh::calls().size(), 2u);
}

// ---- Prisms and revolutions -------------------------------------------------------

namespace {

// The calls that make the face of `square` (its tags: points 1 to 4, lines
// 5 to 8, curve loop 9, surface 10).
const calls_T square_face = {
  "gmshModelOccAddPoint(1, 0, 0, 0, -1)",   "gmshModelOccAddPoint(2, 0, 0, 0, -1)",
  "gmshModelOccAddPoint(2, 0, 1, 0, -1)",   "gmshModelOccAddPoint(1, 0, 1, 0, -1)",
  "gmshModelOccAddLine(1, 2, -1)",          "gmshModelOccAddLine(2, 3, -1)",
  "gmshModelOccAddLine(3, 4, -1)",          "gmshModelOccAddLine(4, 1, -1)",
  "gmshModelOccAddCurveLoop([5,6,7,8], 4, -1)", "gmshModelOccAddPlaneSurface([9], 1, -1)",
};

// The prism's extrusion vector, three along y.
const double y_shift[3] = {0, 3, 0};

struct sweep_case {
  const char* gmsh_name;
  const char* failure;
  res_T (*add)(brix_geom_T* geom);
  // The sweep takes the list [2,10], the surface made from `square`, and then the extrusion vector
  // or the revolution's point, axis and angle.
  const char* call;  // the sweep of surface 10
};

const sweep_case sweeps[] = {
  {"gmshModelOccExtrude", "Can't create prism !\n",
   [](brix_geom_T* g) { return brix_addprism(square, 4, y_shift, g); },
   "gmshModelOccExtrude([2,10], 2, 0, 3, 0, [], 0, [], 0, 0)"},
  {"gmshModelOccRevolve", "Can't create revolution !\n",
   [](brix_geom_T* g) { return brix_addrevolution(square, 4, origin, z_axis, 1.5, g); },
   "gmshModelOccRevolve([2,10], 2, 0, 0, 0, 0, 0, 1, 1.5, [], 0, [], 0, 0)"},
};

// Takes `calls` by value and returns it with `more` appended, leaving the caller's lists
// unchanged.
calls_T with(calls_T calls, const calls_T& more)
{
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

} // namespace

TEST_F(BrixFake, PrismsAndRevolutionsSweepThePolygonsFace)
{
  open();
  for(const sweep_case& s : sweeps) {
    SCOPED_TRACE(s.gmsh_name);
    fake_gmsh::reset();
    // gmsh hands back the far face, the volume and the side faces.
    fake_gmsh::returns(s.gmsh_name, {2, 11, 3, 12, 2, 13, 2, 14});
    owned old(handle_of({2, 7}));
    brix_geom_T h = old.h;
    EXPECT_EQ(s.add(&h), 0);
    const owned solid(h);
    EXPECT_EQ(fake_gmsh::calls(), with(square_face, {s.call}));
    EXPECT_EQ(contents(solid.h), (std::vector<int>{3, 12})) << "the volume only";
    EXPECT_EQ(contents(old.h), (std::vector<int>{2, 7})) << "replaced, as the other solids do";
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, AFailedPrismOrRevolutionRemovesWhatItMade)
{
  // Each entity alone, the surface before its lines before their points.
  const calls_T remove_points = {"gmshModelOccRemove([0,1], 2, 0)", "gmshModelOccRemove([0,2], 2, 0)",
                                 "gmshModelOccRemove([0,3], 2, 0)", "gmshModelOccRemove([0,4], 2, 0)"};
  // Each removal is of one entity with the recursive flag 0. Points always come last.
  const calls_T remove_lines = {"gmshModelOccRemove([1,5], 2, 0)", "gmshModelOccRemove([1,6], 2, 0)",
                                "gmshModelOccRemove([1,7], 2, 0)", "gmshModelOccRemove([1,8], 2, 0)"};
  struct row {
    const char* failing;
    int nth;
    // The failing call itself is in the log, because the fake records each call before it fails.
    calls_T made;     // up to the failing call
    calls_T removed;  // then
  };
  for(const sweep_case& s : sweeps) {
    const calls_T face_and_sweep = with(square_face, {s.call});
    const row rows[] = {
      {"gmshModelOccAddPoint", 1, {square_face[0]}, {}},
      {"gmshModelOccAddPoint", 3, calls_T(square_face.begin(), square_face.begin() + 3),
       calls_T(remove_points.begin(), remove_points.begin() + 2)},
      {"gmshModelOccAddLine", 2, calls_T(square_face.begin(), square_face.begin() + 6),
       with({remove_lines[0]}, remove_points)},
      {"gmshModelOccAddCurveLoop", 1, calls_T(square_face.begin(), square_face.begin() + 9),
       with(remove_lines, remove_points)},
      {"gmshModelOccAddPlaneSurface", 1, square_face, with(remove_lines, remove_points)},
      {s.gmsh_name, 1, face_and_sweep, with({"gmshModelOccRemove([2,10], 2, 0)"}, with(remove_lines, remove_points))},
    };
    // The model is opened for each sweep and closed at the end of the loop, so the last part of
    // the test finds it closed.
    open();
    for(const row& r : rows) {
      SCOPED_TRACE(std::string(s.gmsh_name) + ": " + r.failing + " #" + std::to_string(r.nth));
      fake_gmsh::reset();
      // The third argument makes only the nth call of that name fail.
      fake_gmsh::fail(r.failing, 4, r.nth);
      owned geom(handle_of({2, 7}));
      const handle_state before = state_of(geom.h);
      EXPECT_EQ(s.add(&geom.h), 4);
      EXPECT_EQ(fake_gmsh::calls(), with(r.made, r.removed));
      EXPECT_EQ(state_of(geom.h), before);
      EXPECT_EQ(messages(), s.failure);
    }
    // A sweep that reports success but hands back no volume.
    fake_gmsh::reset();
    // A sweep that succeeds but returns only a face: brix returns 1, removes the surface, lines
    // and points, and leaves the handle null.
    fake_gmsh::returns(s.gmsh_name, {2, 11});
    owned geom;
    EXPECT_EQ(s.add(&geom.h), 1);
    EXPECT_EQ(fake_gmsh::calls(), with(face_and_sweep, with({"gmshModelOccRemove([2,10], 2, 0)"},
                                                            with(remove_lines, remove_points))));
    EXPECT_EQ(geom.h, BRIX_GEOM_NULL);
    EXPECT_EQ(messages(), s.failure);
    close();
  }
  // A closed model: the solid's message, no call.
  fake_gmsh::reset();
  // The model closed by the last iteration: each sweep returns 1 with its own message and makes no
  // call.
  for(const sweep_case& s : sweeps) {
    owned geom;
    EXPECT_EQ(s.add(&geom.h), 1);
    EXPECT_EQ(messages(), s.failure);
  }
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

TEST_F(BrixFake, PolygonsGmshCannotSweepAreRefused)
{
  // Polygons in the plane z = 0. Which polygons are refused is told in
  // polygon_test.cpp; here, that a refusal never reaches gmsh, and the
  // extrusions a prism refuses.
  struct row {
    const char* what;
    std::vector<double> points;
    double extrusion[3];
    bool accepted;
  };
  // Only the square with a z extrusion is accepted. An extrusion in the polygon's plane, or one
  // less than 1e-5 across it, is refused, as is one longer than 1e5 or infinite.
  const row rows[] = {
    {"square", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1}, true},
    {"two points", {0, 0, 0, 1, 0, 0}, {0, 0, 1}, false},
    {"collinear corners", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 1}, false},
    {"crossing edges", {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1}, false},
    {"extruded along its plane", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, 0, 0}, false},
    {"extruded by 9e-6 across its plane", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, 0, 9e-6}, false},
    {"extrusion beyond 1e5", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 2e5}, false},
    {"infinite extrusion", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, std::numeric_limits<double>::infinity()}, false},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    fake_gmsh::reset();
    // The fake's Extrude returns a volume, so the one accepted row can finish with 0.
    fake_gmsh::returns("gmshModelOccExtrude", {3, 99});
    owned geom;
    // The point count is the number of doubles divided by three.
    EXPECT_EQ(brix_addprism(r.points.data(), r.points.size() / 3, r.extrusion, &geom.h), r.accepted ? 0 : 1);
    EXPECT_EQ(messages(), r.accepted ? "" : "Invalid data !\n");
    EXPECT_EQ(fake_gmsh::calls().empty(), !r.accepted);
  }
}

TEST_F(BrixFake, RevolutionsGmshCannotMakeAreRefused)
{
  // Which revolutions are refused is told in polygon_test.cpp; here, that a
  // refusal never reaches gmsh.
  constexpr double pi = 3.141592653589793;
  // The first point lies on the z axis, the axis of the revolution.
  const double touching[9] = {0, 0, 0, 1, 0, 0, 1, 0, 1};  // a cone's apex on the z axis
  const double collinear[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  const double y_axis[3] = {0, 1, 0};
  open();
  owned geom;
  // The refusals in turn: a zero angle, an axis normal to the square's plane y = 0, a polygon
  // touching the axis, and collinear points.
  EXPECT_EQ(brix_addrevolution(square, 4, origin, z_axis, 0, &geom.h), 1);
  EXPECT_EQ(brix_addrevolution(square, 4, origin, y_axis, 1, &geom.h), 1);
  EXPECT_EQ(brix_addrevolution(touching, 3, origin, z_axis, 2 * pi, &geom.h), 1);
  EXPECT_EQ(brix_addrevolution(collinear, 3, origin, z_axis, 1, &geom.h), 1);
  EXPECT_EQ(messages(), "Invalid data !\nInvalid data !\nInvalid data !\nInvalid data !\n");
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
  EXPECT_EQ(geom.h, BRIX_GEOM_NULL);
  // The square beside the axis, a full turn: it reaches gmsh.
  fake_gmsh::returns("gmshModelOccRevolve", {3, 99});
  EXPECT_EQ(brix_addrevolution(square, 4, origin, z_axis, 2 * pi, &geom.h), 0);
  EXPECT_EQ(contents(geom.h), (std::vector<int>{3, 99}));
}
