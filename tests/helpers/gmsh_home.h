// Makes tests that start real gmsh hermetic: gmsh reads the user's option
// files under $HOME at initialisation, so each test program gets an empty one.
#ifndef TESTS_GMSH_HOME_H
#define TESTS_GMSH_HOME_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class GmshHome : public ::testing::Environment {
public:
  void SetUp() override
  {
    char dir[] = "/tmp/brix_home_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    setenv("HOME", dir, 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  const std::string& path() const { return home_; }

private:
  std::string home_;
};

#endif
