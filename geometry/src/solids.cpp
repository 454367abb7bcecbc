// Solids: boxes, cylinders and spheres, each a new volume.
#include "brix_internal.h"

#include <cmath>

using namespace brix_internal;

namespace {

// The common steps of the solids: the caller has tested its pointers;
// create(ierr) asks gmsh for the solid and returns its tag.
template<class Create>
res_T add_solid(const numbers& given, brix_geom_T* geom, const char* failure, Create create) noexcept
{
  if(!geom || !given.valid()) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  const int tag = create(status.next());
  const res_T res = report_first_failure(status, failure);
  if(res) return res;
  // Replace, not extend: the old array stays with whoever else holds it.
  *geom = BRIX_GEOM_NULL;
  sa_push(*geom, 3);
  sa_push(*geom, tag);
  return 0;
}

} // namespace

extern "C" {

BRIX_API res_T brix_addbox(const double* xyz, const double* dxdydz, brix_geom_T* geom) noexcept
{
  if(!xyz || !dxdydz) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2]}, {dxdydz[0], dxdydz[1], dxdydz[2]}}, geom, "Can't create box !\n",
                   [&](int* ierr) {
                     return gmshModelOccAddBox(xyz[0], xyz[1], xyz[2], dxdydz[0], dxdydz[1], dxdydz[2], -1, ierr);
                   });
}

BRIX_API res_T brix_addcylinder(const double* xyz, const double* axis, const double rad, const double angle,
                                brix_geom_T* geom) noexcept
{
  if(!xyz || !axis) return refuse(invalid_data);
  const double height = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  return add_solid({{xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2]}, {rad, height}, {angle}}, geom,
                   "Can't create cylinder !\n", [&](int* ierr) {
                     return gmshModelOccAddCylinder(xyz[0], xyz[1], xyz[2], axis[0], axis[1], axis[2], rad, -1,
                                                    angle, ierr);
                   });
}

BRIX_API res_T brix_addsphere(const double* xyz, const double rad, brix_geom_T* geom) noexcept
{
  // Latitudes from -pi/2 to pi/2 and a full turn of longitude: a whole sphere.
  constexpr double half_pi = 1.5707963267948966;
  constexpr double two_pi = 6.283185307179586;
  if(!xyz) return refuse(invalid_data);
  return add_solid({{xyz[0], xyz[1], xyz[2]}, {rad}}, geom, "Can't create sphere !\n", [&](int* ierr) {
    return gmshModelOccAddSphere(xyz[0], xyz[1], xyz[2], rad, -1, -half_pi, half_pi, two_pi, ierr);
  });
}

} // extern "C"
