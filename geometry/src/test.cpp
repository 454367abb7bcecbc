// brix_test: opens the model, meshes two overlapping boxes conformally and
// closes the model. Arguments are ignored; nothing is printed of its own. The
// exit status is 0, or the result of the first step that failed.
#include "brix.h"

int main(int, char**)
{
  // The second box overlaps the top slab of the first and sticks out above it.
  const double p1[3] = {0, 0, 0};
  const double d1[3] = {1, 1, 1};
  const double p2[3] = {0.25, 0.25, 0.8};
  const double d2[3] = {0.5, 0.5, 0.5};
  brix_geom_T box1 = BRIX_GEOM_NULL;
  brix_geom_T box2 = BRIX_GEOM_NULL;

  res_T res = brix_init();
  if(res == 0) res = brix_addbox(p1, d1, &box1);
  if(res == 0) res = brix_addbox(p2, d2, &box2);
  if(res == 0) res = brix_conformal_mesh();

  // Every path ends here; a failing release shows only as its message.
  brix_geom_release(box1);
  brix_geom_release(box2);
  brix_release();
  return res;
}
