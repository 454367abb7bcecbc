/* A program using brix as its users do, compiled as C (through pkg-config,
 * find_package or add_subdirectory) and as C++ (through find_package): makes
 * a box, meshes it and writes it to <prefix>.stl. Prints the version its
 * headers declare; built with PACKAGE_VERSION_* it also checks them against
 * those numbers. Built with BOX_CALLS_GMSH it also calls gmsh's own API on
 * brix's model, as the README shows, and prints the box's volume.
 * The exit status is 0 or the first failing result. */
#include "brix.h"
#include <vesk/vesk.h>
#ifdef __cplusplus
/* The C++ headers, read from where they were installed. */
#include "brix.hpp"
#include <vesk/memory_resource.hpp>
#endif

#ifdef BOX_CALLS_GMSH
#include <gmshc.h>
#endif

#include <assert.h>
#include <stdio.h>

#ifdef PACKAGE_VERSION_MAJOR
static_assert(BRIX_VERSION_MAJOR == PACKAGE_VERSION_MAJOR && BRIX_VERSION_MINOR == PACKAGE_VERSION_MINOR
              && BRIX_VERSION_PATCH == PACKAGE_VERSION_PATCH, "brix.h and the package disagree on the version");
static_assert(VESK_VERSION_MAJOR == PACKAGE_VERSION_MAJOR && VESK_VERSION_MINOR == PACKAGE_VERSION_MINOR
              && VESK_VERSION_PATCH == PACKAGE_VERSION_PATCH, "vesk.h and the package disagree on the version");
#endif

int main(int argc, char** argv)
{
  const double corner[3] = {0, 0, 0};
  const double extents[3] = {1, 2, 3};
  brix_geom_T box = BRIX_GEOM_NULL;
  res_T res;

  if(argc != 2) {
    fprintf(stderr, "usage: %s <stl-prefix>\n", argv[0]);
    return 2;
  }
  printf("brix %d.%d.%d vesk %d.%d.%d\n", BRIX_VERSION_MAJOR, BRIX_VERSION_MINOR,
         BRIX_VERSION_PATCH, VESK_VERSION_MAJOR, VESK_VERSION_MINOR, VESK_VERSION_PATCH);

  res = brix_init();
  if(res == 0) res = brix_addbox(corner, extents, &box);
  if(res == 0) res = brix_conformal_mesh();
  if(res == 0) res = brix_stl_export(box, argv[1]);
#ifdef BOX_CALLS_GMSH
  if(res == 0) {
    double volume = 0;
    gmshModelOccGetMass(box[0], box[1], &volume, &res);
    if(res == 0) printf("gmsh: volume %g\n", volume);
  }
#endif
  brix_geom_release(box);
  if(brix_release() != 0 && res == 0) res = 1;
  return res;
}
