/* Measures ASCII STL files: one line per file, "<facets> <enclosed volume>",
 * the volume with six decimals (positive when a closed surface faces out).
 *
 *   stl_measure FILE...
 *
 * Exit status: 0, or 1 when a file cannot be read or is cut short (one line
 * on stderr says which). The sweeps record these two figures for each scene. */
#include "example.h"

#include <stdio.h>

int
main(int argc, char** argv)
{
  struct example_stl stl;
  int i, res = 0;
  if(argc < 2) {
    fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 1;
  }
  for(i = 1; i < argc; ++i) {
    if(example_measure_stl(argv[i], &stl)) {
      res = 1;
      continue;
    }
    printf("%ld %.6f\n", stl.triangles, stl.volume);
  }
  return res;
}
