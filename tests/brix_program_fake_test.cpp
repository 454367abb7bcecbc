// The two-box program brix_test on the recording fake of gmsh: its steps in
// order, its exit status and its clean-up on every path. Its main is built
// into this test as brix_test_main.
#include "brix_fake.h"

#include <string>

int brix_test_main(int argc, char** argv);

namespace {

int run_program()
{
  char name[] = "brix_test";
  char ignored[] = "--ignored";
  char* argv[] = {name, ignored, nullptr};
  return brix_test_main(2, argv);
}

calls_T program_calls(bool second_box, bool mesh)
{
  calls_T calls = init_calls;
  calls.push_back("gmshModelOccAddBox(0, 0, 0, 1, 1, 1, -1)");
  if(second_box) calls.push_back("gmshModelOccAddBox(0.25, 0.25, 0.80000000000000004, 0.5, 0.5, 0.5, -1)");
  if(mesh) {
    calls.insert(calls.end(), {"gmshModelOccSynchronize()", "gmshModelOccGetEntities(3)",
                               "gmshModelOccRemoveAllDuplicates()", "gmshModelOccSynchronize()"});
    const calls_T meshing = meshing_calls();
    calls.insert(calls.end(), meshing.begin(), meshing.end());
  }
  calls.push_back("gmshFinalize()");
  return calls;
}

} // namespace

TEST_F(BrixFake, ProgramMeshesTwoBoxesAndExitsWithTheFirstFailure)
{
  struct row {
    const char* failing;  // nothing fails when null
    int nth;
    int exit_status;
    const char* messages;
    calls_T calls;
  };
  const row rows[] = {
    {nullptr, 0, 0, "", program_calls(true, true)},
    {"gmshInitialize", 1, 3, "Can't initialize gmsh !\n", [] {
       calls_T calls = init_calls;
       calls.push_back("gmshFinalize()");
       return calls;
     }()},
    {"gmshModelOccAddBox", 1, 3, "Can't create box !\n", program_calls(false, false)},
    {"gmshModelOccAddBox", 2, 3, "Can't create box !\n", program_calls(true, false)},
    {"gmshModelMeshGenerate", 1, 3, "", program_calls(true, true)},
    // A failing release shows only as its message.
    {"gmshFinalize", 1, 0, "Can't release gmsh !\n", program_calls(true, true)},
  };
  for(const row& r : rows) {
    SCOPED_TRACE(r.failing ? std::string(r.failing) + " #" + std::to_string(r.nth) : "no failure");
    fake_gmsh::reset();
    fake_gmsh::returns("gmshModelOccGetEntities", {3, 1, 3, 2});
    if(r.failing) fake_gmsh::fail(r.failing, 3, r.nth);
    EXPECT_EQ(run_program(), r.exit_status);
    EXPECT_EQ(fake_gmsh::calls(), r.calls);
    EXPECT_EQ(messages(), r.messages);
    EXPECT_EQ(brix_synchronize(), 1) << "the model is closed on every path";
  }
  // The fixture's tear-down checks that both boxes' handles were released.
}
