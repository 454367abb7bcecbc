// The C++ interface on the recording fake of gmsh: every operation's failure
// becomes a brix::error with its name and gmsh's own status, the C layer's
// message is written once, and nothing is leaked on the way.
#include "brix.hpp"
#include "brix_cpp_checks.h"
#include "brix_fake.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Surface 10 of the model, meshed with one triangle: something an export writes.
brix::geometry meshed_surface()
{
  // Declares surface 10 to the fake and gives it one triangle, nine coordinates for its three
  // corners, so an export has nodes to read.
  fake_gmsh::entities(2, {10});
  fake_gmsh::surface_mesh(10, {fake_gmsh::triangle{0, 0, 0, 1, 0, 0, 0, 1, 0}});
  return geometry_of({2, 10});
}

// A triangle in the plane z = 0, beside the axis x = -1.
const brix::vec3 triangle[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// A file with some text, removed at scope end.
struct temporary_file {
  std::string path;
  explicit temporary_file(const char* extension)
  {
    char name[64];
    // mkstemps replaces the six X's and keeps the extension, whose length its second argument
    // gives; 64 bytes hold the template with the extensions used here.
    std::snprintf(name, sizeof name, "/tmp/brix_cpp_XXXXXX%s", extension);
    const int fd = mkstemps(name, static_cast<int>(std::strlen(extension)));
    EXPECT_GE(fd, 0);
    if(fd >= 0) {
      // The file exists with content, so import gets past the missing-file refusal that
      // "/nowhere/part.step" meets.
      EXPECT_EQ(write(fd, "text\n", 5), 5);
      close(fd);
    }
    path = name;
  }
  // Removed by path; the descriptor was already closed in the constructor.
  ~temporary_file() { std::remove(path.c_str()); }
};

struct failing_case {
  const char* operation;  // expected in the brix::error
  const char* gmsh_call;  // made to fail with a status no refusal uses
  // Which call of gmsh_call fails: for intersect it is the second gmshModelOccIntersect, the one
  // on the boundaries.
  int nth;
  const char* message;  // what the C layer writes, once
  std::function<void()> run;
};

} // namespace

TEST_F(BrixFake, CppOperationsThrowTheirNameAndGmshsStatus)
{
  // Refusals return 1, so a 7 in the brix::error can only be gmsh's status passed through.
  constexpr int status = 7;
  brix::geometry a = geometry_of({3, 1});
  brix::geometry b = geometry_of({3, 2, 3, 3});
  // A real file, so import reaches gmshModelOccImportShapes instead of being refused as a missing
  // path.
  const temporary_file step_file(".step");
  // The lambdas capture a and b by reference, and every run here fails, so the inputs must come
  // out unchanged. An empty message marks an operation whose C layer writes nothing when gmsh
  // fails.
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
    {"cone", "gmshModelOccAddCone", 1, "Can't create cone !\n", [] { (void)brix::cone({0, 0, 0}, {0, 0, 1}, 1, 0.5); }},
    {"torus", "gmshModelOccAddTorus", 1, "Can't create torus !\n", [] { (void)brix::torus({0, 0, 0}, {0, 0, 1}, 2, 0.5); }},
    {"wedge", "gmshModelOccAddWedge", 1, "Can't create wedge !\n", [] { (void)brix::wedge({0, 0, 0}, {1, 1, 1}, 0); }},
    {"prism", "gmshModelOccExtrude", 1, "Can't create prism !\n", [] { (void)brix::prism(triangle, {0, 0, 1}); }},
    {"revolution", "gmshModelOccRevolve", 1, "Can't create revolution !\n",
     [] { (void)brix::revolution(triangle, {-1, 0, 0}, {0, 1, 0}); }},
    {"common", "gmshModelOccIntersect", 1, "Common not possible !\n", [&] { (void)brix::common(a, b); }},
    {"copy", "gmshModelOccCopy", 1, "Copy not possible !\n", [&] { (void)brix::copy(a); }},
    {"mirror", "gmshModelOccMirror", 1, "Mirror not possible !\n", [&] { brix::mirror(a, {0, 0, 0}, {1, 0, 0}); }},
    {"scale", "gmshModelOccDilate", 1, "Scale not possible !\n", [&] { brix::scale(a, {0, 0, 0}, {2, 2, 2}); }},
    {"measure", "gmshModelOccGetMass", 1, "Measure not possible !\n", [&] { (void)brix::measure(a); }},
    {"bounding_box", "gmshModelOccGetBoundingBox", 1, "Bounding box not possible !\n",
     [&] { (void)brix::bounding_box(a); }},
    {"center_of_mass", "gmshModelOccGetCenterOfMass", 1, "Center of mass not possible !\n",
     [&] { (void)brix::center_of_mass(a); }},
    {"import", "gmshModelOccImportShapes", 1, "Can't import file !\n", [&] { (void)brix::import(step_file.path); }},
    {"synchronize", "gmshModelOccSynchronize", 1, "", [] { brix::synchronize(); }},
    {"conformal_mesh", "gmshModelMeshGenerate", 1, "", [] { brix::conformal_mesh(); }},
    {"run_ui", "gmshFltkRun", 1, "", [] { brix::run_ui(); }},
    {"stl_export", "gmshModelMeshGetNodesByElementType", 1, "", [&] { brix::stl_export(meshed_surface(), "part"); }},
    {"stl_export_split", "gmshModelMeshGetNodesByElementType", 1, "",
     [&] { brix::stl_export_split(meshed_surface(), "part"); }},
  };
  open();
  for(const failing_case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Counted by the process-wide allocator that stretchy arrays use, so any handle left
    // unreleased on the throwing path shows as a difference.
    const size_t memory_before = mem_allocated_size();
    fake_gmsh::reset();
    fake_gmsh::fail(c.gmsh_call, status, c.nth);
    // Runs c.run and expects a brix::error carrying c.operation and status 7.
    expect_brix_error(c.run, c.operation, status);
    EXPECT_EQ(messages(), c.message) << "the C layer's message, written once";
    EXPECT_EQ(mem_allocated_size(), memory_before) << "a failure leaks nothing";
  }
  // Even remove, fuse and cut leave a's pair, because each of them failed.
  EXPECT_EQ(contents(a.handle()), (std::vector<int>{3, 1})) << "inputs untouched";
  // With no new text from gmsh, what() reads "brix::", the name, " failed with result " and the
  // status.
  EXPECT_STREQ(brix::error("fuse", 7).what(), "brix::fuse failed with result 7");
  EXPECT_EQ(contents(b.handle()), (std::vector<int>{3, 2, 3, 3}));
}

TEST_F(BrixFake, CppModelThatCannotOpenClosesGmshAndCanBeOpenedAgain)
{
  // The model's constructor fails at gmshModelAdd with status 5, so the throw comes from
  // constructing the model itself.
  fake_gmsh::fail("gmshModelAdd", 5);
  expect_brix_error([] { const brix::model model; }, "model", 5);
  EXPECT_EQ(messages(), "Can't initialize gmsh !\n");
  EXPECT_EQ(calls_but_error_reads().back(), "gmshFinalize()") << "the half-open gmsh is closed";

  // The flag of the live model was cleared: a new model opens, and closes at scope end.
  fake_gmsh::reset();
  {
    brix::model model;
    // A fresh model makes exactly init_calls, so the failed open left nothing that changes the
    // sequence.
    EXPECT_EQ(calls_but_error_reads(), init_calls);
  }
  EXPECT_EQ(calls_but_error_reads().back(), "gmshFinalize()");
}

TEST_F(BrixFake, CppSolidsHandBackOnlyTheirOwnVolume)
{
  open();
  // The fake's box gets tag 42; the -1 in the recorded call lets gmsh choose.
  fake_gmsh::returns_tag("gmshModelOccAddBox", 42);
  brix::geometry box = brix::box({0, 0, 0}, {1, 2, 3});
  EXPECT_EQ(calls_but_error_reads(), calls_T{"gmshModelOccAddBox(0, 0, 0, 1, 2, 3, -1)"});
  EXPECT_EQ(contents(box.handle()), (std::vector<int>{3, 42}));
  // Reassigning releases the old handle: the fixture's memory check sees a leak otherwise.
  box = brix::sphere({0, 0, 0}, 1);
  // size counts pairs, not ints: the sphere's one volume.
  EXPECT_EQ(box.size(), 1u);
}

TEST_F(BrixFake, CppBooleansHandBackOnlyTheirOwnResult)
{
  // cut empties its output in C and the others append: in C++ every result
  // is exactly gmsh's pairs.
  open();
  brix::geometry a = geometry_of({3, 1});
  brix::geometry b = geometry_of({3, 2});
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
    // Each case must yield exactly 2,7 and 2,8, with nothing of a, b or an earlier result.
    fake_gmsh::returns(c.call, {2, 7, 2, 8}, c.nth);
    const brix::geometry out = c.run();
    EXPECT_EQ(contents(out.handle()), (std::vector<int>{2, 7, 2, 8}));
  }
  fake_gmsh::reset();
  (void)brix::fuse(a, b);
  // Without inputs::keep, both remove flags are 1.
  EXPECT_EQ(calls_but_error_reads(), calls_T{"gmshModelOccFuse([3,1], 2, [3,2], 2, -1, 1, 1)"})
    << "inputs removed by default";
  // The C++ inputs are emptied once their entities are removed.
  EXPECT_TRUE(a.empty() && b.empty()) << "their entities are gone";
}

TEST_F(BrixFake, CppShapesPassTheirArgumentsAndReturnTheirResults)
{
  open();
  // A prism's corners reach gmsh as x y z in turn.
  fake_gmsh::returns("gmshModelOccExtrude", {2, 8, 3, 9});
  // Of extrude's pairs, 2,8 is dropped; only the volume 3,9 is handed back.
  const brix::geometry prism = brix::prism(triangle, {0, 0, 2});
  EXPECT_EQ(contents(prism), (std::vector<int>{3, 9}));
  const calls_T& calls = calls_but_error_reads();
  // Nine calls: three points, three lines, a curve loop, the surface and the extrusion.
  ASSERT_EQ(calls.size(), 9u);
  // The arguments are x, y, z, a mesh size of 0 and tag -1.
  EXPECT_EQ(calls[0], "gmshModelOccAddPoint(0, 0, 0, 0, -1)");
  EXPECT_EQ(calls[1], "gmshModelOccAddPoint(1, 0, 0, 0, -1)");
  EXPECT_EQ(calls[2], "gmshModelOccAddPoint(0, 1, 0, 0, -1)");
  // After the surface come the translation 0, 0, 2, no layer counts or heights, and recombine 0.
  EXPECT_EQ(calls[8], "gmshModelOccExtrude([2,8], 2, 0, 0, 2, [], 0, [], 0, 0)");  // surface 8: after 3 points, 3 lines, 1 loop

  const brix::geometry a = geometry_of({3, 1});
  const brix::geometry b = geometry_of({3, 2});
  fake_gmsh::reset();
  fake_gmsh::returns("gmshModelOccIntersect", {3, 5});
  fake_gmsh::returns("gmshModelOccCopy", {3, 6});
  // a.copy() and b.copy() make no gmsh call, since the only gmshModelOccCopy recorded is
  // brix::copy's. So common's removal is recorded for 3,1 and 3,2 while a keeps its pair.
  EXPECT_EQ(contents(brix::common(a.copy(), b.copy())), (std::vector<int>{3, 5}));  // a stays for the calls below
  EXPECT_EQ(contents(brix::copy(a)), (std::vector<int>{3, 6}));
  // The plane through (1,0,0) with normal (2,0,0) reaches gmsh as a, b, c, d = 2, 0, 0, -2, since
  // d = -(2*1 + 0*0 + 0*0).
  brix::mirror(a, {1, 0, 0}, {2, 0, 0});
  // Center first, then the per-axis factors, passed as they are: 1, 2, 3, -1, 2, 0.5.
  brix::scale(a, {1, 2, 3}, {-1, 2, 0.5});
  EXPECT_EQ(calls_but_error_reads(),
            (calls_T{"gmshModelOccIntersect([3,1], 2, [3,2], 2, -1, 1, 1)", "gmshModelOccCopy([3,1], 2)",
                     "gmshModelOccMirror([3,1], 2, 2, 0, 0, -2)", "gmshModelOccDilate([3,1], 2, 1, 2, 3, -1, 2, 0.5)"}))
    << "common removes its inputs by default, as fuse does";

  // Volume 3,1 gets mass 2.5, bounds as the min corner then the max corner, and a center of mass.
  fake_gmsh::describe(3, 1, {2.5, {-1, -2, -3, 1, 2, 3}, {0.25, 0.5, 0.75}});
  EXPECT_EQ(brix::measure(a), 2.5);
  EXPECT_EQ(brix::bounding_box(a), (brix::bounds{{-1, -2, -3}, {1, 2, 3}}));
  EXPECT_EQ(brix::center_of_mass(a), (brix::vec3{0.25, 0.5, 0.75}));

  const temporary_file brep(".brep");
  // The two imported volumes come back in gmsh's order.
  fake_gmsh::returns("gmshModelOccImportShapes", {3, 11, 3, 12});
  EXPECT_EQ(contents(brix::import(brep.path)), (std::vector<int>{3, 11, 3, 12}));
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixFake, CppShapesThrowTheCRefusals)
{
  open();
  const struct {
    const char* operation;
    const char* message;
    std::function<void()> run;
  } cases[] = {
    {"cone", "Invalid data !\n", [] { (void)brix::cone({0, 0, 0}, {0, 0, 1}, 1, 0); }},
    {"torus", "Invalid data !\n", [] { (void)brix::torus({0, 0, 0}, {0, 0, 1}, 1, 2); }},
    {"prism", "Invalid data !\n", [] { (void)brix::prism({}, {0, 0, 1}); }},
    {"revolution", "Invalid data !\n", [] { (void)brix::revolution(triangle, {0, 0, 0}, {0, 0, 1}, 0); }},
    {"mirror", "Invalid data !\n", [] { brix::mirror(brix::geometry(), {0, 0, 0}, {1, 0, 0}); }},
    {"scale", "Invalid data !\n", [] { brix::scale(geometry_of({3, 1}), {0, 0, 0}, {1, 0, 1}); }},
    {"measure", "Invalid data !\n", [] { (void)brix::measure(geometry_of({3, 1, 2, 1})); }},
    {"bounding_box", "Invalid data !\n", [] { (void)brix::bounding_box(brix::geometry()); }},
    {"center_of_mass", "Invalid data !\n", [] { (void)brix::center_of_mass(geometry_of({1, 1})); }},
    {"import", "Can't import file !\n", [] { (void)brix::import("/nowhere/part.step"); }},
    {"import", "", [] { (void)brix::import(std::string_view("part.step\0.brep", 15)); }},
  };
  for(const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // 1 is the refusal status, distinct from gmsh's 7 in the other tests.
    expect_brix_error(c.run, c.operation, 1);
    EXPECT_EQ(messages(), c.message);
  }
  // No refusal reaches gmsh.
  EXPECT_EQ(calls_but_error_reads(), calls_T{});
}

TEST_F(BrixFake, CppErrorsCarryTheTextGmshReportedDuringTheCall)
{
  open();
  brix::geometry a = geometry_of({3, 1});
  brix::geometry b = geometry_of({3, 2});
  struct row {
    const char* before;  // gmsh's last error before the call
    const char* after;   // and after it
    const char* what;
  };
  const row rows[] = {
    {"", "Unknown OpenCASCADE entity of dimension 3 with tag 1",
     "brix::fuse failed with result 7: Unknown OpenCASCADE entity of dimension 3 with tag 1"},
    {"an older error", "Boolean operation failed", "brix::fuse failed with result 7: Boolean operation failed"},
    {"an older error", "an older error", "brix::fuse failed with result 7"},  // not this call's
    {"", "", "brix::fuse failed with result 7"},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    fake_gmsh::reset();
    // The fake's error text for its first read, taken before the call; the second read, after the
    // call, gets r.after.
    fake_gmsh::last_error(r.before, 1);
    fake_gmsh::last_error(r.after, 2);  // read once before the call and once after
    fake_gmsh::fail("gmshModelOccFuse", 7);
    try {
      (void)brix::fuse(a, b);
      ADD_FAILURE() << "no brix::error";
    } catch(const brix::error& e) {
      EXPECT_STREQ(e.what(), r.what);
      EXPECT_EQ(e.result(), 7);
    }
    // The C layer's message is written whatever gmsh's text is.
    EXPECT_EQ(messages(), "Fuse not possible !\n");
    EXPECT_EQ(contents(a.handle()), (std::vector<int>{3, 1})) << "a failed boolean keeps its inputs";
  }
}
