// The C++ interface on real gmsh: geometry values that release themselves,
// one model at a time, results equal to the C interface's, failures thrown
// with the C result, and every byte given back.
#include "brix.hpp"
#include "brix_cpp_checks.h"
#include "memory_fixture.h"
#include "stl_mesh.h"

#include <gtest/gtest.h>

extern "C" {
#include <gmshc.h>
}

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

static_assert(std::ranges::random_access_range<const brix::geometry>);
static_assert(std::ranges::sized_range<const brix::geometry>);
static_assert(std::is_same_v<std::ranges::range_value_t<brix::geometry>, brix::entity>);
static_assert(!std::is_copy_constructible_v<brix::geometry> && !std::is_copy_assignable_v<brix::geometry>);
static_assert(std::is_nothrow_move_constructible_v<brix::geometry> && std::is_nothrow_move_assignable_v<brix::geometry>);
static_assert(!std::is_copy_constructible_v<brix::model> && !std::is_move_constructible_v<brix::model>);
static_assert(std::is_base_of_v<std::runtime_error, brix::error>);

namespace {


constexpr double pi = std::numbers::pi;

// Every test gives back every byte it took, its geometries' included.
class BrixCpp : public MemoryFixture {};

size_t occurrences(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

} // namespace

// ---- Geometry values --------------------------------------------------------------

TEST_F(BrixCpp, AnEmptyGeometryOwnsNothing)
{
  const brix::geometry empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.handle(), BRIX_GEOM_NULL);
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(brix::concat(empty, empty).handle(), BRIX_GEOM_NULL);
  EXPECT_EQ(empty.copy().handle(), BRIX_GEOM_NULL);
  EXPECT_EQ(mem_allocated_size(), memory_at_start_);
}

TEST_F(BrixCpp, MovedFromGeometriesAreEmptyAndSafeToDestroy)
{
  brix::geometry a = geometry_of({3, 1, 3, 2});
  const brix_geom_T block = a.handle();

  brix::geometry b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.handle(), BRIX_GEOM_NULL);
  EXPECT_EQ(b.handle(), block) << "moved, not copied";
  EXPECT_EQ(contents(b), (std::vector<int>{3, 1, 3, 2}));

  // Assigning over a geometry releases what it held.
  brix::geometry c = geometry_of({2, 9});
  const size_t with_two_blocks = mem_allocated_size();
  c = std::move(b);
  EXPECT_LT(mem_allocated_size(), with_two_blocks);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c.handle(), block);

  // Moving a geometry onto itself keeps it.
  brix::geometry& same = c;
  c = std::move(same);
  EXPECT_EQ(contents(c), (std::vector<int>{3, 1, 3, 2}));

  // A moved-from geometry takes a new value; the empty ones are destroyed at scope end.
  a = geometry_of({3, 5});
  EXPECT_EQ(contents(a), (std::vector<int>{3, 5}));
  brix::geometry d = std::move(b);
  EXPECT_TRUE(d.empty());
}

TEST_F(BrixCpp, GeometryIsAReadOnlyRangeOfPairs)
{
  const brix::geometry g = geometry_of({3, 4, 2, 7, 1, 9});
  const std::vector<brix::entity> expected = {{3, 4}, {2, 7}, {1, 9}};
  EXPECT_EQ(g.size(), 3u);
  EXPECT_FALSE(g.empty());
  EXPECT_TRUE(std::ranges::equal(g, expected));
  EXPECT_TRUE(std::ranges::equal(g | std::views::reverse, expected | std::views::reverse));
  EXPECT_EQ(std::ranges::distance(g), 3);
  for(size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g[i], expected[i]) << i;
  auto it = g.begin();
  EXPECT_EQ(it[2], (brix::entity{1, 9}));
  EXPECT_EQ(*(it + 1), (brix::entity{2, 7}));
  EXPECT_EQ(*(g.end() - 1), (brix::entity{1, 9}));
  EXPECT_EQ(g.end() - g.begin(), 3);
  EXPECT_LT(g.begin(), g.end());

  // An explicit copy holds the same pairs in a block of its own.
  const brix::geometry copy = g.copy();
  EXPECT_NE(copy.handle(), g.handle());
  EXPECT_TRUE(std::ranges::equal(copy, g));

  // concat keeps its arguments and puts first before second; an empty side adds nothing.
  const brix::geometry both = brix::concat(g, copy);
  EXPECT_EQ(both.size(), 6u);
  EXPECT_EQ(contents(brix::concat(brix::geometry(), g)), contents(g));
  EXPECT_EQ(contents(brix::concat(g, g)), (std::vector<int>{3, 4, 2, 7, 1, 9, 3, 4, 2, 7, 1, 9}));
  EXPECT_EQ(g.size(), 3u);

  // Entities picked from a geometry make one of their own.
  EXPECT_EQ(contents(brix::geometry{g[2], g[0]}), (std::vector<int>{1, 9, 3, 4}));
  EXPECT_TRUE(brix::geometry{}.empty());

  // The raw handle leaves and comes back through release and adopt.
  brix::geometry owner = g.copy();
  brix_geom_T raw = owner.release();
  EXPECT_TRUE(owner.empty());
  EXPECT_EQ(contents(raw), contents(g));
  const brix::geometry back = brix::geometry::adopt(raw);
  EXPECT_EQ(back.handle(), raw);
}

// ---- The model ------------------------------------------------------------------------

TEST_F(BrixCpp, OneModelAtATime)
{
  {
    const brix::model model;
    expect_brix_error([] { const brix::model second; }, "model", 1);
    EXPECT_EQ(brix::box({0, 0, 0}, {1, 1, 1}).size(), 1u) << "the first model is still open";
  }
  // Closed at scope end: operations are refused, and a new model opens.
  testing::internal::CaptureStderr();
  expect_brix_error([] { (void)brix::box({0, 0, 0}, {1, 1, 1}); }, "box", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't create box !\n");
  const brix::model again;
  brix::synchronize();
}

// ---- Results ---------------------------------------------------------------------------------

TEST_F(BrixCpp, AThousandSolidsFusedInALoopGiveEveryByteBack)
{
  // gmsh's booleans slow down with every entity its model holds, so the
  // 500 fuses of a box and a ball run in batches, each in a model of its
  // own; the one variable outlives them all.
  constexpr int batches = 20;
  constexpr int fuses_per_batch = 25;
  brix::geometry last;  // reassigned: each old value is released
  size_t after_first = 0;
  for(int batch = 0; batch < batches; ++batch) {
    const brix::model model;
    for(int i = 0; i < fuses_per_batch; ++i) {
      const double x = 3.0 * i;
      last = brix::fuse(brix::box({x, 0, 0}, {1, 1, 1}), brix::sphere({x + 1, 0.5, 0.5}, 0.5));
      ASSERT_EQ(last.size(), 1u) << batch << " " << i;
      if(batch == 0 && i == 0) after_first = mem_allocated_size();
      ASSERT_EQ(mem_allocated_size(), after_first) << "fuse " << batch << " " << i << " kept memory";
    }
    double volume = 0;
    int ierr = 0;
    gmshModelOccGetMass(3, last[0].tag, &volume, &ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(volume, 1 + pi / 12, 1e-6) << "a unit box and the half of a ball of radius 0.5 outside it";
  }
}

namespace {

// What an operation handed back, with the size (volume, area, ...) of each
// entity measured by OCC while the model is open.
struct outcome {
  std::vector<int> pairs;
  std::vector<double> sizes;
};

outcome outcome_of(const std::vector<int>& pairs)
{
  outcome o{pairs, {}};
  for(size_t i = 0; i + 1 < pairs.size(); i += 2) {
    double mass = 0;
    int ierr = 0;
    gmshModelOccGetMass(pairs[i], pairs[i + 1], &mass, &ierr);
    EXPECT_EQ(ierr, 0);
    o.sizes.push_back(mass);
  }
  return o;
}

const double origin[3] = {0, 0, 0};
const double unit[3] = {1, 1, 1};
const double upper[3] = {0, 0, 0.5};  // a unit box here overlaps the upper half of the one at the origin
const double drill_start[3] = {0.5, 0.5, -0.5};
const double drill_axis[3] = {0, 0, 2};

// Both interfaces build the same scene, two unit boxes overlapping by half
// and a cylinder through the first, then one operation whose result is measured.

// Runs make in a freshly opened C model and measures its result.
outcome in_c_model(const std::function<std::vector<int>(brix_geom_T, brix_geom_T, brix_geom_T)>& make)
{
  EXPECT_EQ(brix_init(), 0);
  owned a, b, drill;
  EXPECT_EQ(brix_addbox(origin, unit, &a.h), 0);
  EXPECT_EQ(brix_addbox(upper, unit, &b.h), 0);
  EXPECT_EQ(brix_addcylinder(drill_start, drill_axis, 0.25, 2 * pi, &drill.h), 0);
  EXPECT_EQ(brix_synchronize(), 0);
  const outcome o = outcome_of(make(a.h, b.h, drill.h));
  EXPECT_EQ(brix_release(), 0);
  return o;
}

using cpp_make = std::function<brix::geometry(brix::geometry&, brix::geometry&, brix::geometry&)>;

outcome in_cpp_model(const cpp_make& make)
{
  const brix::model model;
  brix::geometry a = brix::box({0, 0, 0}, {1, 1, 1});
  brix::geometry b = brix::box({0, 0, 0.5}, {1, 1, 1});
  brix::geometry drill = brix::cylinder({0.5, 0.5, -0.5}, {0, 0, 2}, 0.25);
  brix::synchronize();
  return outcome_of(contents(make(a, b, drill)));
}

// A C operation that fills an output handle, run on an empty one.
template<class Op>
std::vector<int> c_result(Op op)
{
  owned out;
  EXPECT_EQ(op(&out.h), 0);
  return contents(out.h);
}

} // namespace

TEST_F(BrixCpp, ResultsAreTheCInterfacesPairsAndSizes)
{
  using brix::geometry;
  const struct row {
    const char* what;
    std::function<std::vector<int>(brix_geom_T, brix_geom_T, brix_geom_T)> through_c;
    cpp_make through_cpp;
  } rows[] = {
    {"box", [](brix_geom_T a, brix_geom_T, brix_geom_T) { return contents(a); },
     [](geometry& a, geometry&, geometry&) { return a.copy(); }},
    {"cylinder", [](brix_geom_T, brix_geom_T, brix_geom_T d) { return contents(d); },
     [](geometry&, geometry&, geometry& d) { return d.copy(); }},
    {"sphere",
     [](brix_geom_T, brix_geom_T, brix_geom_T) {
       return c_result([](brix_geom_T* out) { return brix_addsphere(unit, 0.75, out); });
     },
     [](geometry&, geometry&, geometry&) { return brix::sphere({1, 1, 1}, 0.75); }},
    {"fuse",
     [](brix_geom_T a, brix_geom_T b, brix_geom_T) {
       return c_result([&](brix_geom_T* out) { return brix_fuse(a, b, out, 1); });
     },
     [](geometry& a, geometry& b, geometry&) { return brix::fuse(a, b); }},
    {"cut",
     [](brix_geom_T a, brix_geom_T, brix_geom_T d) {
       return c_result([&](brix_geom_T* out) { return brix_cut(a, d, out, 1); });
     },
     [](geometry& a, geometry&, geometry& d) { return brix::cut(a, d); }},
    {"cut keeping its inputs",
     [](brix_geom_T a, brix_geom_T, brix_geom_T d) {
       return c_result([&](brix_geom_T* out) { return brix_cut(a, d, out, 0); });
     },
     [](geometry& a, geometry&, geometry& d) { return brix::cut(a, d, brix::inputs::keep); }},
    {"fragment",
     [](brix_geom_T a, brix_geom_T b, brix_geom_T) {
       return c_result([&](brix_geom_T* out) { return brix_fragment(a, b, out, 1); });
     },
     [](geometry& a, geometry& b, geometry&) { return brix::fragment(a, b); }},
    {"intersect",
     [](brix_geom_T a, brix_geom_T b, brix_geom_T) {
       return c_result([&](brix_geom_T* out) { return brix_intersect(a, b, out, 0); });
     },
     [](geometry& a, geometry& b, geometry&) {
       return brix::intersect(a, b, brix::inputs::keep);
     }},
    {"boundary",
     [](brix_geom_T a, brix_geom_T, brix_geom_T) {
       return c_result([&](brix_geom_T* out) { return brix_boundary(a, out); });
     },
     [](geometry& a, geometry&, geometry&) { return brix::boundary(a); }},
    {"concat",
     [](brix_geom_T a, brix_geom_T b, brix_geom_T d) {
       return c_result([&](brix_geom_T* out) { return brix_concat(out, d) || brix_concat(out, a) || brix_concat(out, b); });
     },
     [](geometry& a, geometry& b, geometry& d) { return brix::concat(d, brix::concat(a, b)); }},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    const outcome c = in_c_model(r.through_c);
    const outcome cpp = in_cpp_model(r.through_cpp);
    ASSERT_FALSE(c.pairs.empty());
    EXPECT_EQ(cpp.pairs, c.pairs);
    ASSERT_EQ(cpp.sizes.size(), c.sizes.size());
    for(size_t i = 0; i < c.sizes.size(); ++i) EXPECT_NEAR(cpp.sizes[i], c.sizes[i], 1e-9) << "entity " << i;
  }
}

// ---- Failures -----------------------------------------------------------------------

TEST_F(BrixCpp, FailuresThrowTheOperationsNameAndTheCResult)
{
  // Each row makes the same failing call through both interfaces; the C
  // result is what the exception must carry.
  const brix::model model;
  brix::geometry unknown = geometry_of({3, 99});
  const brix::geometry box = brix::box({0, 0, 0}, {1, 1, 1});
  const double flat[3] = {1, 1, 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The booleans on an entity the model does not have, inputs kept.
  const auto c_on_unknown = [&](res_T (*op)(brix_geom_T, brix_geom_T, brix_geom_T*, int)) {
    return [&, op] {
      owned out;
      return op(unknown.handle(), unknown.handle(), &out.h, 0);
    };
  };
  const auto cpp_on_unknown = [&](brix::geometry (*op)(brix::operand, brix::operand, brix::inputs)) {
    return [&, op] { (void)op(unknown, unknown, brix::inputs::keep); };
  };
  const struct row {
    const char* operation;
    const char* message;  // written once by the C layer; "" for none
    std::function<res_T()> through_c;
    std::function<void()> through_cpp;
  } rows[] = {
    {"box", "Can't create box !\n",
     [&] {
       owned out;
       return brix_addbox(origin, flat, &out.h);
     },
     [] { (void)brix::box({0, 0, 0}, {1, 1, 0}); }},
    {"cylinder", "Can't create cylinder !\n",
     [] {
       owned out;
       return brix_addcylinder(origin, unit, -1, 2 * pi, &out.h);
     },
     [] { (void)brix::cylinder({0, 0, 0}, {1, 1, 1}, -1); }},
    {"sphere", "Invalid data !\n",
     [&] {
       owned out;
       return brix_addsphere(origin, nan, &out.h);
     },
     [&] { (void)brix::sphere({0, 0, 0}, nan); }},
    {"fuse", "Fuse not possible !\n", c_on_unknown(brix_fuse), cpp_on_unknown(brix::fuse)},
    {"cut", "Cut not possible !\n", c_on_unknown(brix_cut), cpp_on_unknown(brix::cut)},
    {"fragment", "Fragment not possible !\n", c_on_unknown(brix_fragment), cpp_on_unknown(brix::fragment)},
    {"intersect", "Intersection not possible !\n", c_on_unknown(brix_intersect), cpp_on_unknown(brix::intersect)},
    {"boundary", "Get boundary not possible !\n",
     [&] {
       owned out;
       return brix_boundary(unknown.handle(), &out.h);
     },
     [&] { (void)brix::boundary(unknown); }},
    {"remove", "Can't remove geometry !\n", [&] { return brix_remove(unknown.handle()); },
     [&] { brix::remove(unknown); }},
    {"translate", "Invalid data !\n", [] { return brix_translate(BRIX_GEOM_NULL, unit); },
     [] { brix::translate(brix::geometry(), {1, 1, 1}); }},
    {"rotate", "Rotation not possible !\n", [&] { return brix_rotate(box.handle(), origin, origin, 1); },
     [&] { brix::rotate(box, {0, 0, 0}, {0, 0, 0}, 1); }},
    {"stl_export", "", [] { return brix_stl_export(BRIX_GEOM_NULL, "part"); },
     [] { brix::stl_export(brix::geometry(), "part"); }},
    {"stl_export_split", "", [] { return brix_stl_export_split(BRIX_GEOM_NULL, "part"); },
     [] { brix::stl_export_split(brix::geometry(), "part"); }},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.operation);
    const size_t memory_before = mem_allocated_size();
    testing::internal::CaptureStderr();
    const res_T expected = r.through_c();
    (void)testing::internal::GetCapturedStderr();
    ASSERT_NE(expected, 0) << "the row must fail";

    testing::internal::CaptureStderr();
    expect_brix_error(r.through_cpp, r.operation, expected);
    const std::string err = testing::internal::GetCapturedStderr();
    if(*r.message)
      EXPECT_EQ(occurrences(err, r.message), 1u) << err;
    else
      EXPECT_EQ(err, "");
    EXPECT_EQ(mem_allocated_size(), memory_before) << "a failure leaks nothing";
  }
  EXPECT_EQ(contents(unknown), (std::vector<int>{3, 99})) << "arguments untouched";
}

// ---- STL export ---------------------------------------------------------------------

namespace {

std::string contents_of(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder, removed at the end.
struct scratch {
  fs::path dir;
  scratch()
  {
    char pattern[] = "/tmp/brix_cpp_XXXXXX";
    if(mkdtemp(pattern)) dir = pattern;
  }
  ~scratch() { fs::remove_all(dir); }
  size_t files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

} // namespace

TEST_F(BrixCpp, ExportNamesFilesAfterTheViewOnly)
{
  scratch out;
  ASSERT_FALSE(out.dir.empty());
  // The same box exported first through C, in a model of its own, into a
  // folder of its own under the same name (the file's solid is named after it).
  {
    ASSERT_EQ(brix_init(), 0);
    owned box;
    ASSERT_EQ(brix_addbox(origin, unit, &box.h), 0);
    EXPECT_EQ(brix_conformal_mesh(), 0);
    fs::create_directory(out.dir / "c");
    EXPECT_EQ(brix_stl_export(box.h, (out.dir / "c" / "cpp").c_str()), 0);
    EXPECT_EQ(brix_release(), 0);
  }
  const brix::model model;
  const brix::geometry box = brix::box({0, 0, 0}, {1, 1, 1});
  brix::conformal_mesh();

  // The view ends before "XYZ": no NUL follows it in memory.
  const std::string text = (out.dir / "cppXYZ").string();
  const std::string_view prefix(text.data(), text.size() - 3);
  brix::stl_export(box, prefix);
  brix::stl_export_split(box, prefix);

  EXPECT_TRUE(fs::exists(out.dir / "cpp.stl"));
  for(int i = 0; i < 6; ++i) EXPECT_TRUE(fs::exists(out.dir / ("cpp_" + std::to_string(i) + ".stl"))) << i;
  EXPECT_EQ(out.files(), 1u + 6u + 1u) << "nothing named after the whole text";
  EXPECT_EQ(contents_of(out.dir / "cpp.stl"), contents_of(out.dir / "c" / "cpp.stl"));

  // A NUL inside the view would name another file: refused, nothing written.
  using namespace std::string_literals;
  const std::string with_nul = (out.dir / "nul").string() + "\0tail"s;
  expect_brix_error([&] { brix::stl_export(box, with_nul); }, "stl_export", 1);
  expect_brix_error([&] { brix::stl_export_split(box, with_nul); }, "stl_export_split", 1);
  EXPECT_EQ(out.files(), 8u);
}

// ---- The wider vocabulary ----------------------------------------------------------

TEST_F(BrixCpp, ShapesOperationsMeasuresAndImportOnRealGmsh)
{
  const brix::model model;
  const brix::vec3 l_shape[] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  const brix::vec3 square[] = {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}};
  const brix::geometry prism = brix::prism(l_shape, {0, 0, 1.5});
  EXPECT_NEAR(brix::measure(prism), 3 * 1.5, 1e-9);
  EXPECT_NEAR(brix::measure(brix::revolution(square, {0, 0, 0}, {0, 0, 1})), pi * 3, 1e-7);
  EXPECT_NEAR(brix::measure(brix::revolution(square, {0, 0, 0}, {0, 0, 1}, pi / 2)), pi * 3 / 4, 1e-7);
  EXPECT_NEAR(brix::measure(brix::cone({0, 0, 0}, {0, 0, 2}, 1, 0.5)), pi * 2 * 1.75 / 3, 1e-7);
  EXPECT_NEAR(brix::measure(brix::torus({0, 0, 0}, {1, 1, 0}, 2, 0.5)), 2 * pi * pi * 2 * 0.25, 1e-6);
  EXPECT_NEAR(brix::measure(brix::wedge({0, 0, 0}, {1, 2, 3}, 0)), 3, 1e-9);

  // A copy moved, mirrored and stretched; the original stays.
  const brix::geometry moved = brix::copy(prism);
  brix::translate(moved, {10, 0, 0});
  brix::mirror(moved, {0, 0, 0}, {1, 0, 0});
  brix::scale(moved, {0, 0, 0}, {1, 1, 2});
  const brix::bounds b = brix::bounding_box(moved);
  for(int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b.min[i], (brix::vec3{-12, 0, 0})[i], 1e-6);
    EXPECT_NEAR(b.max[i], (brix::vec3{-10, 2, 3})[i], 1e-6);
  }
  EXPECT_NEAR(brix::measure(moved), 9, 1e-9);
  EXPECT_NEAR(brix::bounding_box(prism).max[0], 2, 1e-6);

  // The common volume of a box and a sphere on its corner: an eighth of the sphere.
  const brix::geometry lens = brix::common(brix::box({0, 0, 0}, {1, 1, 1}), brix::sphere({1, 1, 1}, 1));
  EXPECT_NEAR(brix::measure(lens), pi / 6, 1e-9);
  const brix::vec3 centre = brix::center_of_mass(brix::box({0, 0, 0}, {1, 2, 4}));
  EXPECT_NEAR(centre[2], 2, 1e-9);

  // Written as STEP by gmsh, read back: the model's volumes once more.
  char dir[] = "/tmp/brix_cpp_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string step = std::string(dir) + "/scene.step";
  brix::synchronize();
  int ierr = 0;
  gmshWrite(step.c_str(), &ierr);
  ASSERT_EQ(ierr, 0);
  const brix::geometry imported = brix::import(step);
  EXPECT_EQ(imported.size(), 9u) << "prism, two revolutions, cone, torus, wedge, moved copy, lens, box";
  for(const brix::entity& e : imported) EXPECT_EQ(e.dimension, 3);
  fs::remove_all(dir);
}

// ---- Geometries that name only what the model has ------------------------------------

namespace {

// Whether brix::fuse takes an object and a tool of type G.
template<class G>
concept fusable = requires(G&& g) { brix::fuse(std::forward<G>(g), std::forward<G>(g)); };

} // namespace

// A boolean that removes its inputs empties them, so it cannot take a const geometry.
static_assert(fusable<brix::geometry&> && fusable<brix::geometry&&> && !fusable<const brix::geometry&>);

TEST_F(BrixCpp, ABooleanThatRemovesItsInputsLeavesThemEmpty)
{
  const brix::model model;
  brix::geometry b = brix::box({0, 0, 0}, {1, 1, 1});
  brix::geometry f = brix::sphere({1, 1, 1}, 0.5);
  brix::geometry kept = brix::box({3, 0, 0}, {1, 1, 1});
  brix::geometry other = brix::box({3.5, 0, 0}, {1, 1, 1});
  const brix::geometry g = brix::fuse(b, f);
  EXPECT_TRUE(b.empty() && f.empty()) << "their tags are free for gmsh to reuse";
  const double volume = brix::measure(g);
  // Before, cut(b, f) cut g's entities, which had taken over the freed tags.
  (void)brix::cut(brix::box({0, 0, 0}, {0.5, 0.5, 0.5}), brix::sphere({0, 0, 0}, 0.25));
  EXPECT_EQ(brix::measure(g), volume);
  // Inputs kept, and a failed boolean, leave the inputs as they were.
  const brix::geometry pieces = brix::fragment(kept, other, brix::inputs::keep);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(other.size(), 1u);
  brix::geometry unknown = geometry_of({3, 999});
  testing::internal::CaptureStderr();
  expect_brix_error([&] { (void)brix::fuse(unknown, kept); }, "fuse", 1);
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(contents(unknown), (std::vector<int>{3, 999}));
  EXPECT_EQ(kept.size(), 1u);
}

TEST_F(BrixCpp, AGeometryOfAClosedModelIsRefusedByEveryOperation)
{
  // Before, a box's geometry kept past its model exported the sphere the
  // next model made under the same tag.
  scratch out;
  ASSERT_FALSE(out.dir.empty());
  brix::geometry kept, also_kept;
  {
    const brix::model model;
    kept = brix::box({0, 0, 0}, {1, 1, 1});
    also_kept = brix::box({2, 0, 0}, {1, 1, 1});
    EXPECT_FALSE(kept.stale());
  }
  EXPECT_TRUE(kept.stale()) << "its model closed";
  const brix::model model;
  brix::geometry sphere = brix::sphere({0, 0, 0}, 1);
  ASSERT_EQ(sphere[0], kept[0]) << "the tag the stale geometry names now belongs to the sphere";
  brix::conformal_mesh();
  const std::string prefix = (out.dir / "kept").string();
  const struct row {
    const char* operation;
    std::function<void()> use;
  } rows[] = {
    {"stl_export", [&] { brix::stl_export(kept, prefix); }},
    {"stl_export_split", [&] { brix::stl_export_split(kept, prefix); }},
    {"translate", [&] { brix::translate(kept, {1, 0, 0}); }},
    {"rotate", [&] { brix::rotate(kept, {0, 0, 0}, {0, 0, 1}, 1); }},
    {"remove", [&] { brix::remove(kept); }},
    {"boundary", [&] { (void)brix::boundary(kept); }},
    {"fuse", [&] { (void)brix::fuse(kept, sphere); }},
    {"cut", [&] { (void)brix::cut(sphere, kept); }},
    {"fragment", [&] { (void)brix::fragment(sphere, kept); }},
    {"intersect", [&] { (void)brix::intersect(kept, sphere); }},
    {"common", [&] { (void)brix::common(kept, sphere); }},
    {"copy", [&] { (void)brix::copy(kept); }},
    {"measure", [&] { (void)brix::measure(kept); }},
    {"conformal_mesh", [&] { brix::conformal_mesh(kept); }},
    {"concatenated", [&] { brix::remove(brix::concat(sphere, also_kept)); }},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.operation);
    testing::internal::CaptureStderr();
    expect_brix_error(r.use, std::string(r.operation) == "concatenated" ? "remove" : r.operation, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "refused before the C layer";
  }
  EXPECT_EQ(out.files(), 0u);
  EXPECT_EQ(sphere.size(), 1u);
  EXPECT_NEAR(brix::measure(sphere), 4 * pi / 3, 1e-6) << "the sphere was not touched";
  // What a stale geometry holds can still be read, and it may be released at any time.
  EXPECT_EQ(kept.size(), 1u);
  kept = brix::geometry();
  EXPECT_FALSE(kept.stale());
}

TEST_F(BrixCpp, AModelClosesOnlyTheModelItOpened)
{
  // A model opened through the C interface stays open, with its entities.
  ASSERT_EQ(brix_init(), 0);
  owned box;
  ASSERT_EQ(brix_addbox(origin, unit, &box.h), 0);
  testing::internal::CaptureStderr();
  expect_brix_error([] { const brix::model model; }, "model", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't initialize gmsh !\n");
  EXPECT_EQ(brix_synchronize(), 0) << "still open";
  double volume = 0;
  int ierr = 0;
  gmshModelOccGetMass(3, box.h[1], &volume, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(volume, 1, 1e-12);
  EXPECT_EQ(brix_release(), 0);
  // Then a brix::model opens as usual.
  const brix::model model;
  brix::synchronize();
}

TEST_F(BrixCpp, AnErrorCarriesGmshsTextWhenGmshReportedOne)
{
  const brix::model model;
  brix::geometry unknown = geometry_of({3, 99});
  brix::geometry box = brix::box({0, 0, 0}, {1, 1, 1});
  testing::internal::CaptureStderr();
  try {
    (void)brix::fuse(unknown, box, brix::inputs::keep);
    ADD_FAILURE() << "no brix::error";
  } catch(const brix::error& e) {
    EXPECT_STREQ(e.what(), "brix::fuse failed with result 1: Unknown OpenCASCADE entity of dimension 3 with tag 99");
  }
  // A refusal of brix's own after it: gmsh's earlier text is not this failure's.
  try {
    brix::translate(brix::geometry(), {1, 0, 0});
    ADD_FAILURE() << "no brix::error";
  } catch(const brix::error& e) {
    EXPECT_STREQ(e.what(), "brix::translate failed with result 1");
  }
  (void)testing::internal::GetCapturedStderr();
  // The mesher's failure, which gmsh reports only in its log.
  brix::geometry corner = brix::sphere({1, 1, 1}, 0.5);
  const brix::geometry fused = brix::fuse(box, corner);
  int ierr = 0;
  gmshOptionSetNumber("General.Verbosity", 0, &ierr);
  try {
    brix::conformal_mesh();
    ADD_FAILURE() << "no brix::error";
  } catch(const brix::error& e) {
    EXPECT_STREQ(e.what(), "brix::conformal_mesh failed with result 1: Impossible to mesh periodic surface 7");
  }
}

TEST_F(BrixCpp, ConformalMeshKeepsTheGivenGeometriesNamingTheirSolids)
{
  scratch out;
  ASSERT_FALSE(out.dir.empty());
  const brix::model model;
  brix::geometry a = brix::box({0, 0, 0}, {1, 1, 1});
  brix::geometry b = brix::box({0.5, 0.5, 0.5}, {1, 1, 1});
  brix::conformal_mesh(a, b);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_NEAR(brix::measure(a), 1, 1e-9);
  EXPECT_NEAR(brix::measure(b), 1, 1e-9);
  for(const auto& [g, name] : {std::pair<const brix::geometry*, const char*>{&a, "a"}, {&b, "b"}}) {
    SCOPED_TRACE(name);
    brix::stl_export(*g, (out.dir / name).string());
    const stl::mesh m = stl::read((out.dir / (std::string(name) + ".stl")).string());
    EXPECT_TRUE(m.parsed && stl::closed_and_consistent(m));
    EXPECT_NEAR(stl::volume(m), 1, 1e-9) << "the whole box, the overlap's faces cancelling";
  }
}
