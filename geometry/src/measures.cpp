// Measures of handles: total volume or area, bounding box, centre of mass,
// read from the OCC kernel's own model.
#include "brix_internal.h"

#include <cmath>

using namespace brix_internal;

namespace {

// What a handle must be for a measure: pairs, none of a dimension outside
// [lowest, highest], and all of one dimension when one_dimension is set.
bool measurable(const brix_geom_T geom, const int lowest, const int highest, const bool one_dimension) noexcept
{
  const size_t n = sa_size(geom);
  if(n == 0 || n % 2) return false;
  for(size_t i = 0; i < n; i += 2) {
    if(geom[i] < lowest || geom[i] > highest) return false;
    if(one_dimension && geom[i] != geom[0]) return false;
  }
  return true;
}

// Whether pair i (an index in ints) appeared earlier in the handle: an
// entity listed twice is measured once.
bool seen_before(const brix_geom_T geom, const size_t i) noexcept
{
  for(size_t j = 0; j < i; j += 2)
    if(geom[j] == geom[i] && geom[j + 1] == geom[i + 1]) return true;
  return false;
}

// Asks gmsh about each distinct entity of geom in turn, ask(dim, tag, ierr),
// until a call fails.
template<class Ask>
void each_entity(const brix_geom_T geom, gmsh_status& status, Ask ask) noexcept
{
  for(size_t i = 0; i < sa_size(geom) && status.last() == 0; i += 2)
    if(!seen_before(geom, i)) ask(geom[i], geom[i + 1], status.next());
}

} // namespace

extern "C" {

BRIX_API res_T brix_measure(const brix_geom_T geom, double* measure) noexcept
{
  constexpr const char* failure = "Measure not possible !\n";
  if(!measure || !measurable(geom, 2, 3, true)) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  double total = 0;
  each_entity(geom, status, [&](const int dim, const int tag, int* ierr) {
    double mass = 0;
    gmshModelOccGetMass(dim, tag, &mass, ierr);
    total += mass;
  });
  const res_T res = report_first_failure(status, failure);
  if(res == 0) *measure = total;
  return res;
}

BRIX_API res_T brix_bounding_box(const brix_geom_T geom, double* box) noexcept
{
  constexpr const char* failure = "Bounding box not possible !\n";
  if(!box || !measurable(geom, 0, 3, false)) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  double all[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  each_entity(geom, status, [&](const int dim, const int tag, int* ierr) {
    double b[6];
    gmshModelOccGetBoundingBox(dim, tag, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], ierr);
    for(int i = 0; i < 3; ++i) {
      all[i] = std::fmin(all[i], b[i]);
      all[i + 3] = std::fmax(all[i + 3], b[i + 3]);
    }
  });
  const res_T res = report_first_failure(status, failure);
  if(res == 0)
    for(int i = 0; i < 6; ++i) box[i] = all[i];
  return res;
}

BRIX_API res_T brix_center_of_mass(const brix_geom_T geom, double* xyz) noexcept
{
  constexpr const char* failure = "Center of mass not possible !\n";
  if(!xyz || !measurable(geom, 2, 3, true)) return refuse(invalid_data);
  if(!model_open()) return refuse(failure);
  gmsh_status status;
  double total = 0, moment[3] = {0, 0, 0};
  each_entity(geom, status, [&](const int dim, const int tag, int* ierr) {
    double mass = 0, c[3] = {0, 0, 0};
    gmshModelOccGetMass(dim, tag, &mass, ierr);
    if(*ierr == 0) gmshModelOccGetCenterOfMass(dim, tag, &c[0], &c[1], &c[2], ierr);
    total += mass;
    for(int i = 0; i < 3; ++i) moment[i] += mass * c[i];
  });
  // Entities that measure nothing have no centre to weigh.
  if(status.first_failure() == 0 && !(total > 0)) status.fail(1);
  const res_T res = report_first_failure(status, failure);
  if(res == 0)
    for(int i = 0; i < 3; ++i) xyz[i] = moment[i] / total;
  return res;
}

} // extern "C"
