// gmsh's model as a test sees it through gmsh's own API: a snapshot of
// everything an export must leave as it was (entities, mesh, physical
// groups), for the suites that run brix on real gmsh.
#ifndef TESTS_GMSH_MODEL_H
#define TESTS_GMSH_MODEL_H

extern "C" {
#include <gmshc.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace gmsh_model {

// The tags of the model's entities of one dimension.
inline std::vector<int> entities(const int dim)
{
  int* pairs = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelGetEntities(&pairs, &n, dim, &ierr);
  std::vector<int> tags;
  for(size_t i = 1; i < n; i += 2) tags.push_back(pairs[i]);
  std::free(pairs);
  EXPECT_EQ(ierr, 0);
  return tags;
}

// A physical group: dimension, tag, name and the tags of its entities.
struct group {
  int dim, tag;
  std::string name;
  std::vector<int> members;
  bool operator==(const group&) const = default;
};

inline std::vector<group> physical_groups()
{
  int* pairs = nullptr;
  size_t n = 0;
  int ierr = 0;
  gmshModelGetPhysicalGroups(&pairs, &n, -1, &ierr);
  std::vector<group> groups;
  for(size_t i = 0; i + 1 < n; i += 2) {
    group g{pairs[i], pairs[i + 1], {}, {}};
    char* name = nullptr;
    gmshModelGetPhysicalName(g.dim, g.tag, &name, &ierr);
    g.name = name ? name : "";
    std::free(name);
    int* tags = nullptr;
    size_t tags_n = 0;
    gmshModelGetEntitiesForPhysicalGroup(g.dim, g.tag, &tags, &tags_n, &ierr);
    g.members.assign(tags, tags + tags_n);
    std::free(tags);
    groups.push_back(g);
  }
  std::free(pairs);
  EXPECT_EQ(ierr, 0);
  return groups;
}

// The whole model as gmsh holds it: its entities of each dimension, its
// physical groups, every node with its coordinates, and every element of
// every dimension with its tag and its nodes in order.
struct snapshot {
  std::array<std::vector<int>, 4> entities;
  std::vector<group> groups;
  std::vector<size_t> nodes;
  std::vector<double> coords;
  std::array<std::vector<std::vector<size_t>>, 4> elements;  // per dimension, per element type: tags, then nodes
  size_t count[4] = {};                           // elements per dimension
  bool operator==(const snapshot& o) const
  {
    return std::tie(entities, groups, nodes, coords, elements) ==
           std::tie(o.entities, o.groups, o.nodes, o.coords, o.elements);
  }
};

inline snapshot take()
{
  snapshot m;
  int ierr = 0;
  for(int dim = 0; dim < 4; ++dim) m.entities[dim] = entities(dim);
  m.groups = physical_groups();
  size_t *tags = nullptr, n = 0, *el = nullptr, el_n = 0, *nodes = nullptr, nodes_n = 0;
  double *coords = nullptr, *param = nullptr;
  size_t coords_n = 0, param_n = 0;
  gmshModelMeshGetNodes(&tags, &n, &coords, &coords_n, &param, &param_n, -1, -1, 0, 0, &ierr);
  m.nodes.assign(tags, tags + n);
  m.coords.assign(coords, coords + coords_n);
  std::free(tags), std::free(coords), std::free(param);
  for(int dim = 0; dim < 4; ++dim) {
    int* types = nullptr;
    size_t types_n = 0;
    gmshModelMeshGetElementTypes(&types, &types_n, dim, -1, &ierr);
    for(size_t t = 0; t < types_n; ++t) {
      gmshModelMeshGetElementsByType(types[t], &el, &el_n, &nodes, &nodes_n, -1, 0, 1, &ierr);
      std::vector<size_t> all(el, el + el_n);
      all.insert(all.end(), nodes, nodes + nodes_n);
      m.elements[dim].push_back(all);
      m.count[dim] += el_n;
      std::free(el), std::free(nodes);
    }
    std::free(types);
  }
  EXPECT_EQ(ierr, 0);
  return m;
}

} // namespace gmsh_model

#endif
