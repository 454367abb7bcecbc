// Reads ASCII STL files as written by gmsh and measures what a simulation
// needs from them: closed surfaces, outward orientation, enclosed volume.
#ifndef TESTS_STL_MESH_H
#define TESTS_STL_MESH_H

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace stl {

using point = std::array<double, 3>;

struct triangle {
  point normal;
  std::array<point, 3> vertices;
};

struct mesh {
  std::vector<std::string> solids;  // names of the solid blocks, in order
  std::vector<triangle> triangles;
  bool parsed = false;              // the file exists and is well formed
};

inline mesh read(const std::string& path)
{
  mesh m;
  std::ifstream in(path);
  if(!in) return m;
  std::string word;
  int open_solids = 0;
  while(in >> word) {
    if(word == "solid") {
      std::string rest;
      std::getline(in, rest);
      m.solids.push_back(rest.empty() ? rest : rest.substr(1));
      ++open_solids;
    } else if(word == "endsolid") {
      std::string rest;
      std::getline(in, rest);
      --open_solids;
    } else if(word == "facet") {
      triangle t{};
      std::string normal, outer, loop;
      in >> normal >> t.normal[0] >> t.normal[1] >> t.normal[2] >> outer >> loop;
      if(normal != "normal" || outer != "outer" || loop != "loop") return m;
      for(point& v : t.vertices) {
        std::string vertex;
        in >> vertex >> v[0] >> v[1] >> v[2];
        if(vertex != "vertex") return m;
      }
      std::string endloop, endfacet;
      in >> endloop >> endfacet;
      if(endloop != "endloop" || endfacet != "endfacet") return m;
      m.triangles.push_back(t);
    } else {
      return m;
    }
  }
  m.parsed = in.eof() && open_solids == 0;
  return m;
}

inline point sub(const point& a, const point& b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline point cross(const point& a, const point& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double dot(const point& a, const point& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double area(const triangle& t)
{
  const point n = cross(sub(t.vertices[1], t.vertices[0]), sub(t.vertices[2], t.vertices[0]));
  return std::sqrt(dot(n, n)) / 2;
}

// Signed volume enclosed by the triangles (divergence theorem): positive
// when a closed surface faces outward.
inline double volume(const mesh& m)
{
  double six_v = 0;
  for(const triangle& t : m.triangles)
    six_v += dot(t.vertices[0], cross(t.vertices[1], t.vertices[2]));
  return six_v / 6;
}

// The same, measured from origin: exact enough for a small shell far from
// the coordinates' origin, where the products of large coordinates cancel.
inline double volume_about(const mesh& m, const point& origin)
{
  double six_v = 0;
  for(const triangle& t : m.triangles)
    six_v += dot(sub(t.vertices[0], origin), cross(sub(t.vertices[1], origin), sub(t.vertices[2], origin)));
  return six_v / 6;
}

// The facets as corner triples, sorted: two files hold the same facets, each
// facing the same way, when these are equal.
inline std::vector<std::array<point, 3>> facets(const mesh& m)
{
  std::vector<std::array<point, 3>> all;
  for(const triangle& t : m.triangles) all.push_back(t.vertices);
  std::sort(all.begin(), all.end());
  return all;
}

// Closed and consistently oriented: every directed edge is matched by exactly
// one edge in the opposite direction, so each edge joins exactly two triangles.
inline bool closed_and_consistent(const mesh& m)
{
  std::map<std::pair<point, point>, int> directed;
  for(const triangle& t : m.triangles)
    for(int i = 0; i < 3; ++i) ++directed[{t.vertices[i], t.vertices[(i + 1) % 3]}];
  if(directed.empty()) return false;
  for(const auto& [edge, count] : directed) {
    if(count != 1) return false;
    auto reverse = directed.find({edge.second, edge.first});
    if(reverse == directed.end() || reverse->second != 1) return false;
  }
  return true;
}

// Every stored normal agrees with the winding of its triangle.
inline bool normals_follow_winding(const mesh& m)
{
  for(const triangle& t : m.triangles) {
    const point n = cross(sub(t.vertices[1], t.vertices[0]), sub(t.vertices[2], t.vertices[0]));
    if(dot(n, t.normal) <= 0) return false;
  }
  return true;
}

} // namespace stl

#endif
