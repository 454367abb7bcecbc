// brix_test: opens the model, meshes two overlapping boxes conformally and
// closes the model; the exit status is 0 or the first failing result.
#include "brix.h"

int main(int, char**)
{
  // Not built yet: the two boxes arrive with the solids.
  res_T res = brix_init();
  if(res == 0) res = brix_conformal_mesh();
  brix_release();
  return res;
}
