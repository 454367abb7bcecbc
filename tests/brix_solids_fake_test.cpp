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
  const char* gmsh_name;
  const char* failure;
  numbers_T numbers;  // every double argument, in order
  res_T (*add)(const numbers_T& n, brix_geom_T* geom);
  const char* call;  // the gmsh call made for `numbers`
  const char* kinds;  // of each number: L a length, S a size, A an angle, H a component of the height
};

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
};

const double vec[3] = {1, 2, 3};

const double non_finite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};

} // namespace

TEST_F(BrixFake, SolidsAskGmshForANewVolume)
{
  open();
  for(const solid_case& s : solids) {
    SCOPED_TRACE(s.gmsh_name);
    fake_gmsh::reset();
    owned first;
    EXPECT_EQ(s.add(s.numbers, &first.h), 0);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{s.call});
    EXPECT_EQ(contents(first.h), (std::vector<int>{3, 1})) << "the tag gmsh returned";
    EXPECT_EQ(sa_capacity(first.h), 32u);

    owned second;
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
    const owned old(handle_of({2, 7, 2, 8}));
    brix_geom_T h = old.h;
    EXPECT_EQ(s.add(s.numbers, &h), 0);
    const owned first(h);
    EXPECT_NE(h, old.h);
    EXPECT_EQ(contents(h), (std::vector<int>{3, 1}));
    EXPECT_EQ(sa_capacity(h), 32u);
    EXPECT_EQ(contents(old.h), (std::vector<int>{2, 7, 2, 8})) << "the old array is left as it was";

    // A second solid on the same handle: only the second one remains.
    EXPECT_EQ(s.add(s.numbers, &h), 0);
    const owned second(h);
    EXPECT_EQ(contents(h), (std::vector<int>{3, 2}));
    EXPECT_EQ(contents(first.h), (std::vector<int>{3, 1}));
  }
}

TEST_F(BrixFake, SolidsLeaveTheHandleWhenGmshFails)
{
  open();
  for(const solid_case& s : solids) {
    for(const std::vector<int>& ints : {std::vector<int>{}, std::vector<int>{2, 7}}) {
      SCOPED_TRACE(std::string(s.gmsh_name) + (ints.empty() ? ", empty handle" : ", full handle"));
      fake_gmsh::reset();
      owned geom(handle_of(ints));
      const handle_state before = state_of(geom.h);
      fake_gmsh::fail(s.gmsh_name, 5);
      EXPECT_EQ(s.add(s.numbers, &geom.h), 5);
      EXPECT_EQ(state_of(geom.h), before);
      EXPECT_EQ(fake_gmsh::calls(), calls_T{s.call});
      EXPECT_EQ(messages(), s.failure);
    }
  }
}

TEST_F(BrixFake, SolidsRefuseNullPointers)
{
  struct row {
    const char* what;
    res_T (*add)(brix_geom_T* geom);
  };
  const row rows[] = {
    {"box corner", [](brix_geom_T* g) { return brix_addbox(nullptr, vec, g); }},
    {"box extents", [](brix_geom_T* g) { return brix_addbox(vec, nullptr, g); }},
    {"cylinder centre", [](brix_geom_T* g) { return brix_addcylinder(nullptr, vec, 1, 1, g); }},
    {"cylinder axis", [](brix_geom_T* g) { return brix_addcylinder(vec, nullptr, 1, 1, g); }},
    {"sphere centre", [](brix_geom_T* g) { return brix_addsphere(nullptr, 1, g); }},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned geom(handle_of({2, 7}));
    const handle_state before = state_of(geom.h);
    EXPECT_EQ(r.add(&geom.h), 1);
    EXPECT_EQ(state_of(geom.h), before);
    EXPECT_EQ(messages(), "Invalid data !\n");
  }
  // No handle variable to write to.
  for(const solid_case& s : solids) {
    SCOPED_TRACE(std::string(s.gmsh_name) + ", null handle");
    EXPECT_EQ(s.add(s.numbers, nullptr), 1);
    EXPECT_EQ(messages(), "Invalid data !\n");
  }
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

TEST_F(BrixFake, SolidsRefuseNonFiniteNumbers)
{
  // gmsh aborts the process on such numbers: none may reach it.
  open();
  for(const solid_case& s : solids) {
    for(size_t i = 0; i < s.numbers.size(); ++i) {
      for(const double bad : non_finite) {
        SCOPED_TRACE(std::string(s.gmsh_name) + " number " + std::to_string(i) + " = " + std::to_string(bad));
        numbers_T n = s.numbers;
        n[i] = bad;
        brix_geom_T h = BRIX_GEOM_NULL;
        EXPECT_EQ(s.add(n, &h), 1);
        EXPECT_EQ(h, BRIX_GEOM_NULL);
        EXPECT_EQ(messages(), "Invalid data !\n");
      }
    }
  }
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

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
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.call);
    fake_gmsh::reset();
    owned geom;
    EXPECT_EQ(r.add(&geom.h), 0) << "gmsh decides";
    EXPECT_EQ(fake_gmsh::calls(), calls_T{r.call});
  }
}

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
  const char* call;  // the gmsh call made for the handle {3, 1, 3, 2} and `numbers`
  const char* kinds;  // of each number: L a length, A an angle
};

const transform_case transforms[] = {
  {"gmshModelOccTranslate", "Translation not possible !\n", {1, 2, 3},
   [](brix_geom_T geom, const numbers_T& n) { return brix_translate(geom, &n[0]); },
   "gmshModelOccTranslate([3,1,3,2], 4, 1, 2, 3)", "LLL"},
  {"gmshModelOccRotate", "Rotation not possible !\n", {1, 2, 3, 4, 5, 6, 0.5},
   [](brix_geom_T geom, const numbers_T& n) { return brix_rotate(geom, &n[0], &n[3], n[6]); },
   "gmshModelOccRotate([3,1,3,2], 4, 1, 2, 3, 4, 5, 6, 0.5)", "LLLLLLA"},
};

// Numbers on both sides of what gmsh can mesh, by kind: lengths within
// 1e5 in magnitude, sizes also 0 or at least 1e-5, angles finite.
struct bound_case {
  char kind;
  double value;
  bool accepted;
};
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
    owned geom(handle_of({3, 1, 3, 2}));
    const handle_state before = state_of(geom.h);
    EXPECT_EQ(t.apply(geom.h, t.numbers), 0);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{t.call});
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
  EXPECT_EQ(brix_translate(geom.h, zero), 0);
  EXPECT_EQ(brix_rotate(geom.h, zero, vec, 0), 0);
  EXPECT_EQ(fake_gmsh::calls(), (calls_T{"gmshModelOccTranslate([3,1], 2, 0, 0, 0)",
                                         "gmshModelOccRotate([3,1], 2, 0, 0, 0, 1, 2, 3, 0)"}));
  // An empty but allocated handle is a list of length 0 for gmsh to judge.
  sa_clear(geom.h);
  fake_gmsh::reset();
  EXPECT_EQ(brix_translate(geom.h, vec), 0);
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshModelOccTranslate([], 0, 1, 2, 3)"});
}

TEST_F(BrixFake, TransformationsRefuseNullArgumentsAndNonFiniteNumbers)
{
  struct row {
    const char* what;
    res_T (*apply)(brix_geom_T geom);
  };
  const row rows[] = {
    {"translation vector", [](brix_geom_T g) { return brix_translate(g, nullptr); }},
    {"rotation point", [](brix_geom_T g) { return brix_rotate(g, nullptr, vec, 1); }},
    {"rotation axis", [](brix_geom_T g) { return brix_rotate(g, vec, nullptr, 1); }},
    {"rotation point and axis", [](brix_geom_T g) { return brix_rotate(g, nullptr, nullptr, 1); }},
  };
  open();
  owned geom(handle_of({3, 1}));
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.apply(geom.h), 1);
    EXPECT_EQ(messages(), "Invalid data !\n");
  }
  for(const transform_case& t : transforms) {
    SCOPED_TRACE(t.gmsh_name);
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
    std::function<res_T(const numbers_T&)> apply;
  };
  owned geom(handle_of({3, 1}));
  std::vector<row> rows;
  for(const solid_case& s : solids)
    rows.push_back({s.gmsh_name, s.numbers, s.kinds, [&s](const numbers_T& n) {
                      owned out;
                      return s.add(n, &out.h);
                    }});
  for(const transform_case& t : transforms)
    rows.push_back({t.gmsh_name, t.numbers, t.kinds, [&t, &geom](const numbers_T& n) { return t.apply(geom.h, n); }});
  open();
  for(const row& r : rows) {
    for(size_t i = 0; i < r.numbers.size(); ++i) {
      for(const bound_case& b : bounds) {
        // A size is a length too; so is a component of the cylinder's axis,
        // whose length, the height, is a size (checked below).
        const char kind = r.kinds[i];
        const bool applies = b.kind == kind || (b.kind == 'L' && kind == 'S') || (b.kind == 'L' && kind == 'H' && !b.accepted);
        if(!applies) continue;
        SCOPED_TRACE(r.name + " number " + std::to_string(i) + " = " + std::to_string(b.value));
        numbers_T n = r.numbers;
        n[i] = b.value;
        fake_gmsh::reset();
        EXPECT_EQ(r.apply(n), b.accepted ? 0 : 1);
        EXPECT_EQ(fake_gmsh::calls().size(), b.accepted ? 1u : 0u);
        EXPECT_EQ(messages(), b.accepted ? "" : "Invalid data !\n");
      }
    }
  }
  // A cylinder's height is the length of its axis.
  const double axes[][3] = {{0, 0, 9e-6}, {6e-6, 6e-6, 6e-6}, {0, 0, 1e-5}, {6e4, 0, 8e4}, {8e4, 0, 8e4}};
  const bool accepted[] = {false, true, true, true, false};
  for(size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("cylinder axis " + std::to_string(i));
    fake_gmsh::reset();
    owned out;
    EXPECT_EQ(brix_addcylinder(vec, axes[i], 1, 1, &out.h), accepted[i] ? 0 : 1);
    EXPECT_EQ(messages(), accepted[i] ? "" : "Invalid data !\n");
  }
}
