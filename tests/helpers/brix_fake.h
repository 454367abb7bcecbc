// The fixture and helpers shared by the tests of brix on the recording fake
// of gmsh.
#ifndef TESTS_BRIX_FAKE_H
#define TESTS_BRIX_FAKE_H

#include "brix.h"
#include "brix_handles.h"
#include "fake_gmsh.h"
#include "gmsh_compat.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using calls_T = std::vector<std::string>;

// Each test starts with a clean fake, a closed model and nothing on stderr,
// and must give back every byte it took.
class BrixFake : public MemoryFixture {
protected:
  void SetUp() override
  {
    fake_gmsh::reset();
    testing::internal::CaptureStderr();
  }
  void TearDown() override
  {
    const std::string unread = testing::internal::GetCapturedStderr();
    if(open_) brix_release();
    EXPECT_EQ(unread, "") << "messages not checked by the test";
  }
  // Opens the model and forgets the calls and messages this took.
  void open()
  {
    ASSERT_EQ(brix_init(), 0);
    open_ = true;
    fake_gmsh::reset();
  }
  void close()
  {
    brix_release();
    open_ = false;
  }
  // Messages written since the last read.
  std::string messages()
  {
    std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return text;
  }

  bool open_ = false;
};

inline const calls_T init_calls = {
  gmsh_compat::since_4_9 ? "gmshInitialize(0, null, 1, 0)" : "gmshInitialize(0, null, 1)",
  "gmshModelAdd(\"model\")",
  "gmshOptionSetNumber(\"Mesh.StlOneSolidPerSurface\", 2)",
  "gmshOptionSetNumber(\"Mesh.MeshSizeFromPoints\", 0)",
  "gmshOptionSetNumber(\"Mesh.MeshSizeFromCurvature\", 1)",
  "gmshOptionSetNumber(\"Mesh.MinimumElementsPerTwoPi\", 36)",
  "gmshOptionSetNumber(\"Mesh.MeshSizeExtendFromBoundary\", 0)",
};

// The calls made since the last reset, without the reads of gmsh's last
// error around each call of brix.hpp (which tell whether gmsh reported an
// error during it).
inline calls_T calls_but_error_reads()
{
  calls_T calls;
  for(const std::string& call : fake_gmsh::calls())
    if(call != "gmshLoggerGetLastError()") calls.push_back(call);
  return calls;
}

// A conformal mesh's surface meshing: the previous mesh cleared, gmsh's
// mesher set to report its failures instead of throwing them, the caller's
// value of the option (an integer; the fake answers 0 for an option never
// set) given back, and the mesher's last error read.
inline calls_T meshing_calls(const int callers_abort_on_error = 0)
{
  return {"gmshModelMeshClear([], 0)",
          "gmshOptionGetNumber(\"General.AbortOnError\")",
          "gmshOptionSetNumber(\"General.AbortOnError\", 1)",
          "gmshModelMeshGenerate(2)",
          "gmshOptionSetNumber(\"General.AbortOnError\", " + std::to_string(callers_abort_on_error) + ")",
          "gmshLoggerGetLastError()"};
}

#endif
