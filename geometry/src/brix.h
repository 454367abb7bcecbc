/* brix: solid modelling over gmsh's OCC kernel, behind a flat C interface.
 *
 * All geometry lives in gmsh's one process-wide model, opened by brix_init
 * and closed by brix_release. Solids travel between calls in geometry
 * handles: stretchy arrays of int holding (dimension, tag) pairs, exactly the
 * layout of gmsh's dimension/tag lists. A handle belongs to the caller's
 * variable that holds it; functions taking a brix_geom_T* may grow, empty or
 * replace it, functions taking a handle by value only read it, and the
 * caller releases every handle with brix_geom_release.
 *
 * Every function returns 0 on success, 1 for a refused argument or a closed
 * model, otherwise gmsh's nonzero status. Failures are also reported by one
 * fixed message on stderr, except in brix_synchronize, brix_run_ui and
 * brix_conformal_mesh. gmsh is not thread-safe: call brix from one thread at
 * a time. */
#ifndef BRIX_H
#define BRIX_H

#include <vesk/stretchy_array.h>
#include <vesk/vesk.h>

#define BRIX_API VESK_API

/* A geometry handle: item 0 of a stretchy array of (dimension, tag) pairs.
 * sa_size counts ints, two per entity. */
typedef int* brix_geom_T;

/* The empty handle: size 0, owns no memory. Initialise handle variables with it. */
static const brix_geom_T BRIX_GEOM_NULL __attribute__((unused)) = NULL;

/* Releases the memory of a handle; BRIX_GEOM_NULL is ignored. The caller's
 * variable keeps its now invalid value. Returns 0. */
static inline res_T
brix_geom_release(brix_geom_T geom)
{
  sa_release(geom);
  return 0;
}

VESK_BEGIN_DECLS

/* ---- Model lifecycle ------------------------------------------------------ */

/* Opens gmsh and its model "model" with the fixed mesh options. Makes every
 * step even after a failure and returns the first nonzero gmsh status, with
 * "Can't initialize gmsh !\n". */
BRIX_API res_T brix_init(void) VESK_NOEXCEPT;

/* Closes gmsh, discarding the model and its mesh. Returns gmsh's status, or 1
 * when brix_init was never called; writes "Can't release gmsh !\n" on failure. */
BRIX_API res_T brix_release(void) VESK_NOEXCEPT;

/* Brings gmsh's model up to date with the OCC kernel. No message. */
BRIX_API res_T brix_synchronize(void) VESK_NOEXCEPT;

/* Hands control to gmsh's graphical interface until the user leaves it. No message. */
BRIX_API res_T brix_run_ui(void) VESK_NOEXCEPT;

/* Appends the pairs of geom2 to *geom1, which may be BRIX_GEOM_NULL and may
 * move; geom2 may be *geom1 itself. Returns 0, or 1 when geom2 is NULL
 * ("Can't concat \n") or geom1 is NULL ("Invalid data !\n"). */
BRIX_API res_T brix_concat(brix_geom_T* geom1, const brix_geom_T geom2) VESK_NOEXCEPT;

/* Makes touching and overlapping volumes share their interfaces (when the
 * model holds more than one volume) and meshes the model's surfaces. Makes
 * every step even after a failure; returns the first nonzero gmsh status. No message. */
BRIX_API res_T brix_conformal_mesh(void) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* BRIX_H */
