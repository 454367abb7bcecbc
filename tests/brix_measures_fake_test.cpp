// Measures on the recording fake of gmsh: the OCC queries made for each
// distinct entity, how their answers combine, refusals and failures.
#include "brix_fake.h"

#include <array>
#include <string>
#include <vector>

namespace {

// Each measure with what it writes, so that one table covers all three.
struct measure_case {
  const char* name;
  const char* failure;
  size_t outputs;  // doubles written
  res_T (*measure)(brix_geom_T geom, double* out);
  const char* first_query;  // the gmsh function asked first for each entity
};

const measure_case measures[] = {
  {"measure", "Measure not possible !\n", 1, brix_measure, "gmshModelOccGetMass"},
  {"bounding box", "Bounding box not possible !\n", 6, brix_bounding_box, "gmshModelOccGetBoundingBox"},
  {"center of mass", "Center of mass not possible !\n", 3, brix_center_of_mass, "gmshModelOccGetMass"},
};

// Two volumes: 2 at x in [0, 1], 6 at x in [4, 5] (their centres 0.5 and 4.5).
void describe_two_volumes()
{
  fake_gmsh::describe(3, 1, {2, {0, 0, 0, 1, 1, 2}, {0.5, 0.5, 1}});
  fake_gmsh::describe(3, 2, {6, {4, -1, 0, 5, 2, 1}, {4.5, 0.5, 0.5}});
}

constexpr double untouched = -7;

} // namespace

TEST_F(BrixFake, MeasuresCombineEachDistinctEntityOnce)
{
  open();
  describe_two_volumes();
  owned geom(handle_of({3, 1, 3, 2, 3, 1}));  // the first volume twice
  double volume = untouched;
  EXPECT_EQ(brix_measure(geom.h, &volume), 0);
  EXPECT_EQ(volume, 8);
  std::array<double, 6> box;
  EXPECT_EQ(brix_bounding_box(geom.h, box.data()), 0);
  EXPECT_EQ(box, (std::array<double, 6>{0, -1, 0, 5, 2, 2}));
  std::array<double, 3> centre;
  EXPECT_EQ(brix_center_of_mass(geom.h, centre.data()), 0);
  EXPECT_EQ(centre, (std::array<double, 3>{(2 * 0.5 + 6 * 4.5) / 8, 0.5, (2 * 1 + 6 * 0.5) / 8.0}));
  EXPECT_EQ(fake_gmsh::calls(),
            (calls_T{"gmshModelOccGetMass(3, 1)", "gmshModelOccGetMass(3, 2)", "gmshModelOccGetBoundingBox(3, 1)",
                     "gmshModelOccGetBoundingBox(3, 2)", "gmshModelOccGetMass(3, 1)",
                     "gmshModelOccGetCenterOfMass(3, 1)", "gmshModelOccGetMass(3, 2)",
                     "gmshModelOccGetCenterOfMass(3, 2)"}))
    << "no synchronisation: the OCC kernel's model is read";
  EXPECT_EQ(contents(geom.h), (std::vector<int>{3, 1, 3, 2, 3, 1}));

  // Surfaces are measured by area; a box spans entities of any dimension.
  fake_gmsh::describe(2, 5, {1.5, {0, 0, 0, 1, 0, 1}, {0.5, 0, 0.5}});
  fake_gmsh::describe(0, 9, {0, {9, 9, 9, 9, 9, 9}, {}});
  owned face(handle_of({2, 5}));
  EXPECT_EQ(brix_measure(face.h, &volume), 0);
  EXPECT_EQ(volume, 1.5);
  owned mixed(handle_of({2, 5, 0, 9}));
  EXPECT_EQ(brix_bounding_box(mixed.h, box.data()), 0);
  EXPECT_EQ(box, (std::array<double, 6>{0, 0, 0, 9, 9, 9}));
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, MeasuresRefuseHandlesTheyCannotMeasure)
{
  struct row {
    const char* what;
    std::vector<int> ints;
    bool box_takes_it;  // a bounding box takes any dimension from 0 to 3, mixed
  };
  const row rows[] = {
    {"empty", {}, false},
    {"odd", {3, 1, 3}, false},
    {"mixed dimensions", {3, 1, 2, 4}, true},
    {"curves", {1, 4}, true},
    {"a dimension of 4", {4, 1}, false},
    {"a negative dimension", {-1, 1}, false},
  };
  open();
  for(const measure_case& m : measures) {
    for(const row& r : rows) {
      SCOPED_TRACE(std::string(m.name) + ", " + r.what);
      fake_gmsh::reset();
      owned geom(handle_of(r.ints));
      std::array<double, 6> out;
      out.fill(untouched);
      const bool accepted = r.box_takes_it && m.outputs == 6;
      EXPECT_EQ(m.measure(geom.h, out.data()), accepted ? 0 : 1);
      EXPECT_EQ(messages(), accepted ? "" : "Invalid data !\n");
      if(!accepted) {
        EXPECT_EQ(fake_gmsh::calls(), calls_T{});
        EXPECT_EQ(out[0], untouched);
      }
    }
    SCOPED_TRACE(m.name);
    owned geom(handle_of({3, 1}));
    EXPECT_EQ(m.measure(geom.h, nullptr), 1);
    EXPECT_EQ(messages(), "Invalid data !\n");
  }
}

TEST_F(BrixFake, MeasuresReportGmshFailureAndAClosedModelWritingNothing)
{
  owned geom(handle_of({3, 1, 3, 2}));
  for(const measure_case& m : measures) {
    SCOPED_TRACE(m.name);
    std::array<double, 6> out;
    out.fill(untouched);
    EXPECT_EQ(m.measure(geom.h, out.data()), 1) << "closed model";
    EXPECT_EQ(messages(), m.failure);
    EXPECT_EQ(fake_gmsh::calls(), calls_T{});
  }
  open();
  describe_two_volumes();
  for(const measure_case& m : measures) {
    SCOPED_TRACE(m.name);
    fake_gmsh::reset();
    describe_two_volumes();
    // The second entity is unknown to gmsh: the queries stop there.
    fake_gmsh::fail(m.first_query, 9, 2);
    std::array<double, 6> out;
    out.fill(untouched);
    EXPECT_EQ(m.measure(geom.h, out.data()), 9);
    EXPECT_EQ(fake_gmsh::calls().back(), std::string(m.first_query) + "(3, 2)");
    EXPECT_EQ(out, (std::array<double, 6>{untouched, untouched, untouched, untouched, untouched, untouched}));
    EXPECT_EQ(messages(), m.failure);
  }
  // Entities of no volume at all have no centre.
  fake_gmsh::reset();
  owned flat(handle_of({3, 7}));
  double centre[3] = {untouched, untouched, untouched};
  EXPECT_EQ(brix_center_of_mass(flat.h, centre), 1);
  EXPECT_EQ(centre[0], untouched);
  EXPECT_EQ(messages(), "Center of mass not possible !\n");
}
