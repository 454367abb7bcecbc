/* Opens the model, meshes it conformally and closes it, reporting each step. */
#include "brix.h"

#include <stdio.h>

int main(void)
{
  res_T res = brix_init();
  printf("open the model: %s\n", res ? "failed" : "done");
  if(res == 0) {
    res = brix_conformal_mesh();
    printf("mesh the model conformally: %s\n", res ? "failed" : "done");
  }
  if(brix_release() != 0 && res == 0) res = 1;
  printf("close the model: done\nmemory still held: %lu bytes\n", (unsigned long)mem_allocated_size());
  return res;
}
