// Import on the recording fake of gmsh: the format chosen by extension, the
// files refused before gmsh is called, files without volumes, failures.
#include "brix_fake.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fake model that reads files from a fresh folder.
class BrixImportFake : public BrixFake {
protected:
  // Creates a unique folder for this test's files: mkdtemp replaces the XXXXXX in the buffer in
  // place. The base fixture is set up first, and the ASSERT stops the test if no folder could be
  // made.
  void SetUp() override
  {
    BrixFake::SetUp();
    char dir[] = "/tmp/brix_import_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override
  {
    // Removes the folder and every file written into it before the base fixture's own checks run.
    fs::remove_all(dir_);
    BrixFake::TearDown();
  }
  // A file of that name holding text (gmsh is a fake: any content will do).
  std::string file(const std::string& name, const std::string& text = "ISO-10303-21;\n") const
  {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // brix_import opens the path.
    std::ofstream(path) << text;
    return path;
  }
  fs::path dir_;
};

} // namespace

TEST_F(BrixImportFake, TheExtensionChoosesTheFormatAndTheVolumesAreAppended)
{
  struct row {
    const char* name;
    const char* format;
  };
  // The extension is taken after the last dot and compared without regard to case: "a.b.Stp" gives
  // step, and "x.step.brep" gives brep.
  const row rows[] = {{"part.step", "step"}, {"part.stp", "step"},   {"PART.STEP", "step"}, {"a.b.Stp", "step"},
                      {"part.iges", "iges"}, {"part.igs", "iges"},   {"part.IGS", "iges"},  {"part.brep", "brep"},
                      {"x.step.brep", "brep"}};
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Resets the recorded calls so that calls() holds only this row's import.
    fake_gmsh::reset();
    const std::string path = file(r.name);
    // The fake reads the pairs (3,4) and (3,5); they go after the (2,9) already in the handle,
    // which is kept.
    fake_gmsh::returns("gmshModelOccImportShapes", {3, 4, 3, 5});
    owned out(handle_of({2, 9}));
    EXPECT_EQ(brix_import(path.c_str(), &out.h), 0);
    EXPECT_EQ(fake_gmsh::calls(),
              calls_T{"gmshModelOccImportShapes(\"" + path + "\", 1, \"" + r.format + "\")"});
    EXPECT_EQ(contents(out.h), (std::vector<int>{2, 9, 3, 4, 3, 5}));
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(BrixImportFake, OnlyTheVolumesPairsAreHandedBack)
{
  open();
  // The pairs are (2,1), (3,4), (1,2) and (3,5); only those of dimension 3 are appended.
  fake_gmsh::returns("gmshModelOccImportShapes", {2, 1, 3, 4, 1, 2, 3, 5});
  owned out;
  EXPECT_EQ(brix_import(file("part.step").c_str(), &out.h), 0);
  EXPECT_EQ(contents(out.h), (std::vector<int>{3, 4, 3, 5}));
}

TEST_F(BrixImportFake, FilesThatCannotBeReadAreRefusedBeforeGmsh)
{
  // The folder's name carries a valid extension, so it can only be refused for being a folder.
  fs::create_directory(dir_ / "folder.step");
  struct row {
    const char* what;
    std::string path;
  };
  const row rows[] = {
    {"missing file", (dir_ / "missing.step").string()},
    {"empty file", file("empty.step", "")},
    {"a folder", (dir_ / "folder.step").string()},
    {"another extension", file("part.stl")},
    {"no extension", file("part")},
    {"a dot in the folder only", (dir_ / "folder.step" / "part").string()},
    {"an extension that only begins right", file("part.steps")},
    {"an extension that only ends right", file("part.p")},
  };
  open();
  for(const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned out(handle_of({3, 1}));
    // The handle's state is recorded so that a refusal can be shown to leave it exactly as it was.
    const handle_state before = state_of(out.h);
    EXPECT_EQ(brix_import(r.path.c_str(), &out.h), 1);
    EXPECT_EQ(state_of(out.h), before);
    EXPECT_EQ(messages(), "Can't import file !\n");
  }
  owned out;
  // A null path or a null output is reported as invalid data rather than as an import failure.
  EXPECT_EQ(brix_import(nullptr, &out.h), 1);
  EXPECT_EQ(brix_import(file("part.step").c_str(), nullptr), 1);
  EXPECT_EQ(messages(), "Invalid data !\nInvalid data !\n");
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
  close();
  fake_gmsh::reset();
  // Once the model is closed, even a readable .step file is refused without calling gmsh.
  EXPECT_EQ(brix_import(file("part.step").c_str(), &out.h), 1) << "closed model";
  EXPECT_EQ(messages(), "Can't import file !\n");
  EXPECT_EQ(fake_gmsh::calls(), calls_T{});
}

TEST_F(BrixImportFake, AFileWithoutVolumesIsRefusedAndWhatWasReadRemoved)
{
  open();
  const std::string path = file("sheet.iges");
  struct row {
    std::vector<int> read;
    calls_T calls;
  };
  const std::string import = "gmshModelOccImportShapes(\"" + path + "\", 1, \"iges\")";
  // If nothing is read, only the import is recorded. If surfaces are read, they are removed again:
  // 4 ints, recursively.
  const row rows[] = {
    {{}, {import}},
    {{2, 1, 2, 2}, {import, "gmshModelOccRemove([2,1,2,2], 4, 1)"}},
  };
  for(const row& r : rows) {
    fake_gmsh::reset();
    fake_gmsh::returns("gmshModelOccImportShapes", r.read);
    owned out(handle_of({3, 1}));
    const handle_state before = state_of(out.h);
    EXPECT_EQ(brix_import(path.c_str(), &out.h), 1);
    EXPECT_EQ(fake_gmsh::calls(), r.calls);
    EXPECT_EQ(state_of(out.h), before);
    EXPECT_EQ(messages(), "Can't import file !\n");
  }
  // gmsh cannot parse it: its status, nothing appended even of what it returned.
  fake_gmsh::reset();
  fake_gmsh::returns("gmshModelOccImportShapes", {3, 4});
  // When the import fails, brix_import passes on gmsh's status (2 here) and leaves the handle
  // null, even though the fake returned a volume.
  fake_gmsh::fail("gmshModelOccImportShapes", 2);
  owned out;
  EXPECT_EQ(brix_import(path.c_str(), &out.h), 2);
  EXPECT_EQ(fake_gmsh::calls(), calls_T{import});
  EXPECT_EQ(out.h, BRIX_GEOM_NULL);
  EXPECT_EQ(messages(), "Can't import file !\n");
}
