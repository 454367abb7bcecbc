// Planar polygons that gmsh can make a face of and sweep into a solid,
// judged on their corners alone: no gmsh.
#include "brix_internal.h"

#include <cmath>

namespace brix_internal {

namespace {

struct vec {
  double x, y, z;
};
vec operator-(const vec& a, const vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator+(const vec& a, const vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator*(const vec& a, const double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const vec& a, const vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec cross(const vec& a, const vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const vec& a) { return std::sqrt(dot(a, a)); }
vec at(const double* v) { return {v[0], v[1], v[2]}; }

// Distances this close count as 0: OCC's own confusion distance.
constexpr double confusion = 1e-7;

constexpr double two_pi = 6.283185307179586;

} // namespace

bool polygon_face(const double* points, const size_t count, double* unit_normal) noexcept
{
  vec normal;
  if(!points || count < 3) return false;
  for(size_t i = 0; i < 3 * count; ++i)
    if(!(std::fabs(points[i]) <= largest_length)) return false;
  auto p = [&](const size_t i) { return at(points + 3 * (i % count)); };
  vec twice_area{0, 0, 0};  // Newell's normal, about the first point for precision
  for(size_t i = 0; i < count; ++i) {
    if(!(length(p(i + 1) - p(i)) >= smallest_size)) return false;
    twice_area = twice_area + cross(p(i) - p(0), p(i + 1) - p(0));
  }
  const double area = length(twice_area) / 2;
  if(!(area >= smallest_size * smallest_size)) return false;
  normal = twice_area * (1 / (2 * area));

  // In the plane of the two coordinates that the normal leaves largest.
  const double n[3] = {std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)};
  const int drop = n[0] >= n[1] && n[0] >= n[2] ? 0 : n[1] >= n[2] ? 1 : 2;
  auto u = [&](const size_t i) { return points[3 * (i % count) + (drop + 1) % 3]; };
  auto v = [&](const size_t i) { return points[3 * (i % count) + (drop + 2) % 3]; };
  // Which side of a->b the point c is on: > 0 left, < 0 right, 0 on the line.
  auto side = [&](size_t a, size_t b, size_t c) {
    const double s = (u(b) - u(a)) * (v(c) - v(a)) - (v(b) - v(a)) * (u(c) - u(a));
    return (s > 0) - (s < 0);
  };
  auto within = [&](size_t a, size_t b, size_t c) {  // c, on the line a-b, between a and b
    return std::fmin(u(a), u(b)) <= u(c) && u(c) <= std::fmax(u(a), u(b)) && std::fmin(v(a), v(b)) <= v(c) &&
           v(c) <= std::fmax(v(a), v(b));
  };
  auto meet = [&](size_t a, size_t b, size_t c, size_t d) {  // segments a-b and c-d share a point
    const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    if(s1 * s2 < 0 && s3 * s4 < 0) return true;
    return (s1 == 0 && within(a, b, c)) || (s2 == 0 && within(a, b, d)) || (s3 == 0 && within(c, d, a)) ||
           (s4 == 0 && within(c, d, b));
  };
  for(size_t i = 0; i < count; ++i) {
    // A neighbour folding back onto an edge.
    if(side(i, i + 1, i + 2) == 0 && (within(i, i + 1, i + 2) || within(i + 1, i + 2, i))) return false;
    for(size_t j = i + 2; j < count; ++j) {
      if(i == 0 && j == count - 1) continue;  // neighbours through the closing edge
      if(meet(i, i + 1, j, j + 1)) return false;
    }
  }
  unit_normal[0] = normal.x;
  unit_normal[1] = normal.y;
  unit_normal[2] = normal.z;
  return true;
}

bool revolvable(const double* points, const size_t count, const double* unit_normal, const double* xyz,
                const double* axis, const double angle) noexcept
{
  if(!numbers{{xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2]}}.valid()) return false;
  // Beyond a full turn gmsh silently wraps the angle; 0 sweeps nothing.
  if(!(angle != 0 && std::fabs(angle) <= two_pi)) return false;
  const double axis_length = length(at(axis));
  if(!(axis_length >= smallest_size)) return false;
  const vec normal = at(unit_normal), origin = at(xyz), along = at(axis) * (1 / axis_length);
  const vec across = cross(normal, along);  // in the plane, away from the axis
  // The axis lies in the polygon's plane: at its point and as far along it
  // as the polygon reaches. Off the plane the sweep crosses itself or, across
  // it, encloses nothing.
  double reach = 0;
  for(size_t i = 0; i < count; ++i) reach = std::fmax(reach, length(at(points + 3 * i) - origin));
  const vec first = at(points);
  if(!(std::fabs(dot(origin - first, normal)) <= confusion) ||
     !(std::fabs(dot(origin + along * reach - first, normal)) <= confusion))
    return false;
  // The polygon on one side of the axis (a crossing sweep overlaps itself),
  // each corner on the axis or at least the smallest size away from it.
  int sides = 0;
  for(size_t i = 0; i < count; ++i) {
    const double d = dot(at(points + 3 * i) - origin, across);
    if(std::fabs(d) <= confusion) continue;
    if(std::fabs(d) < smallest_size) return false;
    sides |= d > 0 ? 1 : 2;
  }
  if(sides == 3) return false;
  // An edge from the axis that is not square to it sweeps a cone's apex,
  // where gmsh's meshing never finishes or aborts.
  for(size_t i = 0; i < count; ++i) {
    const vec a = at(points + 3 * i), b = at(points + 3 * ((i + 1) % count));
    const bool a_on = std::fabs(dot(a - origin, across)) <= confusion;
    const bool b_on = std::fabs(dot(b - origin, across)) <= confusion;
    if(a_on != b_on && !(std::fabs(dot(b - a, along)) <= confusion)) return false;
  }
  return true;
}

} // namespace brix_internal

