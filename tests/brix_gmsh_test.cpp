// brix on real gmsh: the model's lifecycle and conformal meshing of real geometry.
#include "brix.h"
#include "gmsh_home.h"

#include <gtest/gtest.h>

extern "C" {
#include <gmshc.h>
}

#include <vector>

namespace {

const auto* const home = ::testing::AddGlobalTestEnvironment(new GmshHome);

// Each test opens the model and closes it, and gives back every byte it took.
class BrixGmsh : public ::testing::Test {
protected:
  void SetUp() override
  {
    memory_at_start_ = mem_allocated_size();
    ASSERT_EQ(brix_init(), 0);
  }
  void TearDown() override
  {
    EXPECT_EQ(brix_release(), 0);
    EXPECT_EQ(mem_allocated_size(), memory_at_start_) << "memory leaked";
  }
  size_t memory_at_start_ = 0;
};

// Entities of the given dimension in gmsh's synchronised model.
std::vector<int> entities(int dim)
{
  int* tags = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelGetEntities(&tags, &n, dim, &ierr);
  std::vector<int> result(tags, tags + n);
  std::free(tags);
  EXPECT_EQ(ierr, 0);
  return result;
}

size_t triangles()
{
  int* types = nullptr;
  size_t types_n = 0;
  size_t** tags = nullptr;
  size_t* tags_n = nullptr;
  size_t tags_nn = 0;
  size_t** nodes = nullptr;
  size_t* nodes_n = nullptr;
  size_t nodes_nn = 0;
  int ierr = 0;
  gmshModelMeshGetElements(&types, &types_n, &tags, &tags_n, &tags_nn, &nodes, &nodes_n, &nodes_nn, 2, -1,
                           &ierr);
  size_t count = 0;
  for(size_t i = 0; i < types_n; ++i) {
    if(types[i] == 2) count += tags_n[i];
    std::free(tags[i]);
    std::free(nodes[i]);
  }
  std::free(types);
  std::free(tags);
  std::free(tags_n);
  std::free(nodes);
  std::free(nodes_n);
  return count;
}

int add_box(double x, double y, double z, double dx, double dy, double dz)
{
  int ierr = 0;
  const int tag = gmshModelOccAddBox(x, y, z, dx, dy, dz, -1, &ierr);
  EXPECT_EQ(ierr, 0);
  return tag;
}

} // namespace

TEST_F(BrixGmsh, OpensTheModelWithItsMeshOptions)
{
  char* name = nullptr;
  int ierr = 0;
  gmshModelGetCurrent(&name, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_STREQ(name, "model");
  std::free(name);

  struct row {
    const char* option;
    double value;
  };
  // gmsh 4.8 keeps the curvature-driven sizing in one option that both
  // curvature names set: the later 36 elements per 2 pi wins.
  const row rows[] = {{"Mesh.StlOneSolidPerSurface", 2},
                      {"Mesh.MeshSizeFromPoints", 0},
                      {"Mesh.MeshSizeFromCurvature", 36},
                      {"Mesh.MinimumElementsPerTwoPi", 36},
                      {"Mesh.MeshSizeExtendFromBoundary", 0}};
  for(const row& r : rows) {
    double value = -1;
    gmshOptionGetNumber(r.option, &value, &ierr);
    EXPECT_EQ(ierr, 0) << r.option;
    EXPECT_EQ(value, r.value) << r.option;
  }
}

TEST_F(BrixGmsh, ConformalMeshOfAnEmptyModelSucceeds)
{
  EXPECT_EQ(brix_conformal_mesh(), 0);
  EXPECT_EQ(triangles(), 0u);
}

TEST_F(BrixGmsh, ConformalMeshMakesOverlappingBoxesShareTheirInterfaces)
{
  add_box(0, 0, 0, 1, 1, 1);
  add_box(0.25, 0.25, 0.8, 0.5, 0.5, 0.5);
  EXPECT_EQ(brix_conformal_mesh(), 0);
  // The overlap becomes a volume of its own, bounded by shared faces.
  EXPECT_EQ(entities(3).size(), 2u * 3);
  EXPECT_GT(triangles(), 0u);
}

TEST_F(BrixGmsh, ConformalMeshOfOneBoxMeshesItsSixFaces)
{
  add_box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(brix_conformal_mesh(), 0);
  EXPECT_EQ(entities(3).size(), 2u);
  EXPECT_EQ(entities(2).size(), 2u * 6);
  EXPECT_GT(triangles(), 0u);
}

TEST_F(BrixGmsh, SynchronizeBringsOccGeometryIntoTheModel)
{
  add_box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(entities(3).size(), 0u);
  EXPECT_EQ(brix_synchronize(), 0);
  EXPECT_EQ(entities(3).size(), 2u);
}

TEST(BrixGmshLifecycle, ModelCanBeOpenedAgainAfterRelease)
{
  for(int round = 0; round < 2; ++round) {
    ASSERT_EQ(brix_init(), 0);
    add_box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(brix_synchronize(), 0);
    EXPECT_EQ(entities(3).size(), 2u) << "the new model starts empty";
    EXPECT_EQ(brix_release(), 0);
  }
  EXPECT_EQ(brix_synchronize(), 1) << "closed model";
}
