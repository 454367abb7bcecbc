// The README's C++ example as a program: consumer_test.sh copies the code out
// of README.md into readme_snippet.inc, so that the README shows code that
// builds with find_package(brix) alone and runs where out/ does not exist yet.
// An uncaught brix::error ends it with a nonzero status.
#include "brix.hpp"
#include <vesk/memory_resource.hpp>

#include <filesystem>
#include <memory_resource>
#include <vector>

int main()
{
#include "readme_snippet.inc"
  numbers.push_back(1);
  return mem_allocated_size() > 0 ? 0 : 1;  // the vector's block is counted
}
