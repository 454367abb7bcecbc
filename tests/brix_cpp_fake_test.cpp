// The C++ interface on the recording fake of gmsh: every operation's failure
// becomes a brix::error with its name and gmsh's own status, the C layer's
// message is written once, and nothing is leaked on the way.
#include "brix.hpp"
#include "brix_cpp_checks.h"
#include "brix_fake.h"

#include <functional>
#include <string>

namespace {

// Surface 10 of the model, meshed with one triangle: something an export writes.
brix::geometry meshed_surface()
{
  fake_gmsh::entities(2, {10});
  fake_gmsh::surface_mesh(10, {fake_gmsh::triangle{0, 0, 0, 1, 0, 0, 0, 1, 0}});
  return geometry_of({2, 10});
}

struct failing_case {
  const char* operation;  // expected in the brix::error
  const char* gmsh_call;  // made to fail with a status no refusal uses
  int nth;
  const char* message;  // what the C layer writes, once
  std::function<void()> run;
};

} // namespace

TEST_F(BrixFake, CppOperationsThrowTheirNameAndGmshsStatus)
{
  constexpr int status = 7;
  const brix::geometry a = geometry_of({3, 1});
  const brix::geometry b = geometry_of({3, 2, 3, 3});
  const failing_case cases[] = {
    {"box", "gmshModelOccAddBox", 1, "Can't create box !\n", [] { (void)brix::box({0, 0, 0}, {1, 1, 1}); }},
    {"cylinder", "gmshModelOccAddCylinder", 1, "Can't create cylinder !\n",
     [] { (void)brix::cylinder({0, 0, 0}, {0, 0, 1}, 0.5); }},
    {"sphere", "gmshModelOccAddSphere", 1, "Can't create sphere !\n", [] { (void)brix::sphere({0, 0, 0}, 1); }},
    {"fuse", "gmshModelOccFuse", 1, "Fuse not possible !\n", [&] { (void)brix::fuse(a, b); }},
    {"cut", "gmshModelOccCut", 1, "Cut not possible !\n", [&] { (void)brix::cut(a, b); }},
    {"fragment", "gmshModelOccFragment", 1, "Fragment not possible !\n", [&] { (void)brix::fragment(a, b); }},
    {"intersect", "gmshModelOccIntersect", 2, "Intersection not possible !\n",
     [&] { (void)brix::intersect(a, b, brix::inputs::keep); }},
    {"boundary", "gmshModelGetBoundary", 1, "Get boundary not possible !\n", [&] { (void)brix::boundary(a); }},
    {"remove", "gmshModelOccRemove", 1, "Can't remove geometry !\n", [&] { brix::remove(a); }},
    {"translate", "gmshModelOccTranslate", 1, "Translation not possible !\n",
     [&] { brix::translate(a, {1, 0, 0}); }},
    {"rotate", "gmshModelOccRotate", 1, "Rotation not possible !\n",
     [&] { brix::rotate(a, {0, 0, 0}, {0, 0, 1}, 1); }},
    {"synchronize", "gmshModelOccSynchronize", 1, "", [] { brix::synchronize(); }},
    {"conformal_mesh", "gmshModelMeshGenerate", 1, "", [] { brix::conformal_mesh(); }},
    {"run_ui", "gmshFltkRun", 1, "", [] { brix::run_ui(); }},
    {"stl_export", "gmshWrite", 1, "", [&] { brix::stl_export(meshed_surface(), "part"); }},
    {"stl_export_split", "gmshWrite", 1, "", [&] { brix::stl_export_split(meshed_surface(), "part"); }},
  };
  open();
  for(const failing_case& c : cases) {
    SCOPED_TRACE(c.operation);
    const size_t memory_before = mem_allocated_size();
    fake_gmsh::reset();
    fake_gmsh::fail(c.gmsh_call, status, c.nth);
    expect_brix_error(c.run, c.operation, status);
    EXPECT_EQ(messages(), c.message) << "the C layer's message, written once";
    EXPECT_EQ(mem_allocated_size(), memory_before) << "a failure leaks nothing";
  }
  EXPECT_EQ(contents(a.handle()), (std::vector<int>{3, 1})) << "inputs untouched";
  EXPECT_STREQ(brix::error("fuse", 7).what(), "brix::fuse failed with result 7");
  EXPECT_EQ(contents(b.handle()), (std::vector<int>{3, 2, 3, 3}));
}

TEST_F(BrixFake, CppModelThatCannotOpenClosesGmshAndCanBeOpenedAgain)
{
  fake_gmsh::fail("gmshModelAdd", 5);
  expect_brix_error([] { const brix::model model; }, "model", 5);
  EXPECT_EQ(messages(), "Can't initialize gmsh !\n");
  EXPECT_EQ(fake_gmsh::calls().back(), "gmshFinalize()") << "the half-open gmsh is closed";

  // The flag of the live model was cleared: a new model opens, and closes at scope end.
  fake_gmsh::reset();
  {
    brix::model model;
    EXPECT_EQ(fake_gmsh::calls(), init_calls);
  }
  EXPECT_EQ(fake_gmsh::calls().back(), "gmshFinalize()");
}

TEST_F(BrixFake, CppSolidsHandBackOnlyTheirOwnVolume)
{
  open();
  fake_gmsh::returns_tag("gmshModelOccAddBox", 42);
  brix::geometry box = brix::box({0, 0, 0}, {1, 2, 3});
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshModelOccAddBox(0, 0, 0, 1, 2, 3, -1)"});
  EXPECT_EQ(contents(box.handle()), (std::vector<int>{3, 42}));
  // Reassigning releases the old handle: the fixture's memory check sees a leak otherwise.
  box = brix::sphere({0, 0, 0}, 1);
  EXPECT_EQ(box.size(), 1u);
}

TEST_F(BrixFake, CppBooleansHandBackOnlyTheirOwnResult)
{
  // cut empties its output in C and the others append: in C++ every result
  // is exactly gmsh's pairs.
  open();
  const brix::geometry a = geometry_of({3, 1});
  const brix::geometry b = geometry_of({3, 2});
  const struct {
    const char* call;
    int nth;
    std::function<brix::geometry()> run;
  } cases[] = {
    {"gmshModelOccFuse", 1, [&] { return brix::fuse(a, b, brix::inputs::keep); }},
    {"gmshModelOccCut", 1, [&] { return brix::cut(a, b, brix::inputs::keep); }},
    {"gmshModelOccFragment", 1, [&] { return brix::fragment(a, b, brix::inputs::keep); }},
    {"gmshModelOccIntersect", 2, [&] { return brix::intersect(a, b, brix::inputs::keep); }},
    {"gmshModelGetBoundary", 1, [&] { return brix::boundary(a); }},
  };
  for(const auto& c : cases) {
    SCOPED_TRACE(c.call);
    fake_gmsh::reset();
    fake_gmsh::returns(c.call, {2, 7, 2, 8}, c.nth);
    const brix::geometry out = c.run();
    EXPECT_EQ(contents(out.handle()), (std::vector<int>{2, 7, 2, 8}));
  }
  fake_gmsh::reset();
  (void)brix::fuse(a, b);
  EXPECT_EQ(fake_gmsh::calls(), calls_T{"gmshModelOccFuse([3,1], 2, [3,2], 2, -1, 1, 1)"})
    << "inputs removed by default";
}
