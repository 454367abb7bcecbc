/* A finned heat sink, built as a user of brix would: half of it modelled,
 * the other half a mirrored copy, mounting holes as a pattern of copies,
 * and a turned boss underneath.
 *
 * The half is a plate 4 x 3 x 0.5 with four tapered fins standing on it
 * along y (a prism of a trapezoid, copied three times at a pitch of 0.8);
 * a copy of the half, mirrored across x = 0, completes it. A boss turned
 * from a chamfered profile hangs below the middle. Two countersunk holes
 * (a cylinder fused with a cone) are drilled at x = 3.5, the second a
 * copy of the first; a copy of the pair at x = -3.5 makes four.
 * The program measures the part with brix (volume, bounding box, centre of
 * mass), checks the volume against the one its formulas give, meshes it
 * and writes heat_sink.stl, and prints what it measured.
 *
 *   heat_sink [FOLDER] [--height H] [--size S] [--threads N] [--png FILE] [--ui]
 *
 * --height sets the fins' height above the plate, --size the largest
 * triangle edge. FOLDER defaults to "out" and is made with its parents.
 * Exit status: 0, or the first failing result; 1 when the volume is off
 * its formula. */
#include "brix.h"
#include "example.h"

#include <gmshc.h>

#include <math.h>
#include <stdio.h>

#define PI 3.14159265358979323846

/* The fixed shape, in the half x >= 0. */
#define PLATE_X 4.0   /* half the plate's length */
#define PLATE_Y 3.0   /* the plate's width, the fins' length */
#define PLATE_Z 0.5   /* the plate's thickness */
#define FINS 4        /* fins on each half */
#define FIN_PITCH 0.8 /* from one fin to the next along x */
#define FIN_BASE 0.3  /* a fin's width at the plate */
#define FIN_TIP 0.1   /* a fin's width at its top */
#define FIN_X 0.35    /* where the first fin starts */
#define BOSS_R 0.8    /* the boss's radius */
#define BOSS_H 0.6    /* its height below the plate */
#define BOSS_CHAMFER 0.2
#define HOLE_X 3.5     /* the holes' centres: x = +-3.5, y = 0.4 and 2.6 */
#define HOLE_Y 0.4
#define HOLE_R 0.15    /* the drilled radius */
#define SINK_DEPTH 0.2 /* the countersink, at 45 degrees, below the plate's top */

/* The part's free parameters. */
struct heat_sink {
  double height; /* the fins' height above the plate */
  double size;   /* largest triangle edge, gmsh's Mesh.MeshSizeMax; 0: gmsh's default */
};

/* The volume the part must have, from its formulas. */
static double
exact_volume(const struct heat_sink* h)
{
  const double plate = 2 * PLATE_X * PLATE_Y * PLATE_Z;
  const double fins = 2 * FINS * (FIN_BASE + FIN_TIP) / 2 * h->height * PLATE_Y;
  /* A cylinder less the ring its chamfer turns off (Pappus). */
  const double chamfer = BOSS_CHAMFER * BOSS_CHAMFER / 2 * 2 * PI * (BOSS_R - BOSS_CHAMFER / 3);
  const double boss = PI * BOSS_R * BOSS_R * BOSS_H - chamfer;
  /* Each hole takes a cylinder up to the countersink and a frustum in it. */
  const double top = HOLE_R + SINK_DEPTH;
  const double hole = PI * HOLE_R * HOLE_R * (PLATE_Z - SINK_DEPTH) +
                      PI * SINK_DEPTH * (HOLE_R * HOLE_R + HOLE_R * top + top * top) / 3;
  return plate + fins + boss - 4 * hole;
}

/* v as printed to three decimals, without a "-0.000" for OCC's padding or
 * a centre on the plane of symmetry. */
static double
shown(const double v)
{
  return fabs(v) < 5e-4 ? 0 : v;
}

/* Copies of what geom holds, mirrored across the plane x = 0, into *copies. */
static res_T
mirrored_copy(const brix_geom_T geom, brix_geom_T* copies)
{
  const double origin[3] = {0, 0, 0}, x_normal[3] = {1, 0, 0};
  res_T res = brix_copy(geom, copies);
  if(!res) res = brix_mirror(*copies, origin, x_normal);
  return res;
}

/* Copies of what geom holds, moved by shift, appended to *out. */
static res_T
add_moved_copy(const brix_geom_T geom, const double* shift, brix_geom_T* out)
{
  brix_geom_T copies = BRIX_GEOM_NULL;
  res_T res = brix_copy(geom, &copies);
  if(!res) res = brix_translate(copies, shift);
  if(!res) res = brix_concat(out, copies);
  brix_geom_release(copies);
  return res;
}

/* The plate's half with its fins: one fin, then copies of it. */
static res_T
build_half(const struct heat_sink* h, brix_geom_T* half)
{
  const double plate_corner[3] = {0, 0, 0}, plate_size[3] = {PLATE_X, PLATE_Y, PLATE_Z};
  const double tip = (FIN_BASE - FIN_TIP) / 2, top = PLATE_Z + h->height;
  /* The fin's cross-section in the plane y = 0, swept along y. */
  const double fin_profile[12] = {FIN_X, 0, PLATE_Z,       FIN_X + FIN_BASE, 0, PLATE_Z,
                                  FIN_X + FIN_BASE - tip, 0, top, FIN_X + tip, 0, top};
  const double along_y[3] = {0, PLATE_Y, 0};
  brix_geom_T plate = BRIX_GEOM_NULL, fin = BRIX_GEOM_NULL, fins = BRIX_GEOM_NULL;
  int i;
  res_T res = brix_addbox(plate_corner, plate_size, &plate);
  if(!res) res = brix_addprism(fin_profile, 4, along_y, &fin);
  if(!res) res = brix_concat(&fins, fin);
  for(i = 1; i < FINS && !res; ++i) {
    const double shift[3] = {i * FIN_PITCH, 0, 0};
    res = add_moved_copy(fin, shift, &fins);
  }
  if(!res) res = brix_fuse(plate, fins, half, 1);
  brix_geom_release(plate);
  brix_geom_release(fin);
  brix_geom_release(fins);
  return res;
}

/* The four countersunk holes' tools: a drill, a copy of it along y, and a
 * copy of the pair on the other side. Moved, not mirrored: OCC measures a
 * reflected cone's volume only to about 1% (its geometry stays exact), and
 * this program checks the part's volume to a millionth. */
static res_T
build_drills(brix_geom_T* drills)
{
  const double drill_start[3] = {HOLE_X, HOLE_Y, -0.1}, drill_axis[3] = {0, 0, PLATE_Z + 0.2};
  /* A 45-degree cone from the sink's bottom to just above the plate. */
  const double sink_start[3] = {HOLE_X, HOLE_Y, PLATE_Z - SINK_DEPTH};
  const double sink_axis[3] = {0, 0, SINK_DEPTH + 0.01};
  const double next[3] = {0, PLATE_Y - 2 * HOLE_Y, 0}, across[3] = {-2 * HOLE_X, 0, 0};
  brix_geom_T drill = BRIX_GEOM_NULL, sink = BRIX_GEOM_NULL, tool = BRIX_GEOM_NULL;
  brix_geom_T one_side = BRIX_GEOM_NULL;
  res_T res = brix_addcylinder(drill_start, drill_axis, HOLE_R, 2 * PI, &drill);
  if(!res) res = brix_addcone(sink_start, sink_axis, HOLE_R, HOLE_R + SINK_DEPTH + 0.01, &sink);
  if(!res) res = brix_fuse(drill, sink, &tool, 1);
  if(!res) res = brix_concat(&one_side, tool);
  if(!res) res = add_moved_copy(tool, next, &one_side);
  if(!res) res = brix_concat(drills, one_side);
  if(!res) res = add_moved_copy(one_side, across, drills);
  brix_geom_release(drill);
  brix_geom_release(sink);
  brix_geom_release(tool);
  brix_geom_release(one_side);
  return res;
}

/* The whole part into *part. */
static res_T
build(const struct heat_sink* h, brix_geom_T* part)
{
  /* The boss's profile in the plane y = PLATE_Y / 2, from its axis out. */
  const double c = PLATE_Y / 2;
  const double boss_profile[15] = {0, c, -BOSS_H, BOSS_R - BOSS_CHAMFER, c, -BOSS_H,
                                   BOSS_R, c, -BOSS_H + BOSS_CHAMFER, BOSS_R, c, 0, 0, c, 0};
  const double boss_point[3] = {0, c, 0}, vertical[3] = {0, 0, 1};
  brix_geom_T half = BRIX_GEOM_NULL, other_half = BRIX_GEOM_NULL, body = BRIX_GEOM_NULL;
  brix_geom_T boss = BRIX_GEOM_NULL, bossed = BRIX_GEOM_NULL, drills = BRIX_GEOM_NULL;
  res_T res = build_half(h, &half);
  if(!res) res = mirrored_copy(half, &other_half);
  if(!res) res = brix_fuse(half, other_half, &body, 1);
  if(!res) res = brix_addrevolution(boss_profile, 5, boss_point, vertical, 2 * PI, &boss);
  if(!res) res = brix_fuse(body, boss, &bossed, 1);
  if(!res) res = build_drills(&drills);
  if(!res) res = brix_cut(bossed, drills, part, 1);
  brix_geom_release(half);
  brix_geom_release(other_half);
  brix_geom_release(body);
  brix_geom_release(boss);
  brix_geom_release(bossed);
  brix_geom_release(drills);
  return res;
}

int
main(int argc, char** argv)
{
  struct heat_sink h = {2, 0};
  const struct example_option options[] = {
    {"--height", &h.height, 0.1, 10, "the fins' height above the plate"},
    {"--size", &h.size, 0.005, 10, "largest triangle edge, gmsh's Mesh.MeshSizeMax (0: gmsh's default)"},
  };
  struct example_args args;
  struct str prefix, path;
  struct example_stl stl;
  brix_geom_T part = BRIX_GEOM_NULL;
  double volume = 0, box[6] = {0}, centre[3] = {0}, exact = 0, off = 0;
  int picture = 0;
  res_T res;

  if(example_parse_args(argc, argv, options, sizeof options / sizeof *options, &args)) return 1;
  if(example_make_folder(args.folder)) return 1;
  str_init(NULL, &prefix);
  str_init(NULL, &path);
  res = example_path(&prefix, args.folder, "heat_sink");
  if(!res) res = example_path(&path, args.folder, "heat_sink.stl");

  if(!res) res = brix_init();
  if(!res && h.size > 0) gmshOptionSetNumber("Mesh.MeshSizeMax", h.size, &res);
  if(!res) res = build(&h, &part);
  /* Measured on the CAD model, before meshing. */
  if(!res) res = brix_measure(part, &volume);
  if(!res) res = brix_bounding_box(part, box);
  if(!res) res = brix_center_of_mass(part, centre);
  if(!res) {
    exact = exact_volume(&h);
    off = (volume - exact) / exact;
    if(fabs(off) > 1e-6) {
      fprintf(stderr, "volume %.6f is not the formulas' %.6f\n", volume, exact);
      res = 1;
    }
  }
  if(!res) res = example_mesh(args.threads);
  if(!res) res = brix_stl_export(part, str_get(&prefix));
  if(!res) res = example_measure_stl(str_get(&path), &stl);
  if(!res && args.png) {
    picture = example_picture(args.png, -55, 0, -30, 1.1);
    if(picture != EXAMPLE_NO_DISPLAY) res = picture;
  }
  if(!res && args.ui) res = brix_run_ui();

  if(!res) {
    printf("volumes:         %lu\n", (unsigned long)sa_size(part) / 2);
    printf("volume:          %.5f, by the formulas %.5f (%+.1e)\n", volume, exact, off);
    printf("bounding box:    (%.3f %.3f %.3f) to (%.3f %.3f %.3f)\n", shown(box[0]), shown(box[1]), shown(box[2]),
           shown(box[3]), shown(box[4]), shown(box[5]));
    printf("centre of mass:  (%.3f %.3f %.3f)\n", shown(centre[0]), shown(centre[1]), shown(centre[2]));
    printf("%s: %ld triangles, enclosed volume %.5f (%+.3f%%)\n", str_get(&path), stl.triangles, stl.volume,
           100 * (stl.volume - volume) / volume);
    if(args.png && picture == 0) printf("  %s (picture)\n", args.png);
  }

  brix_geom_release(part);
  brix_release();
  str_release(&prefix);
  str_release(&path);
  if(mem_allocated_size() != 0) {
    fprintf(stderr, "memory still held: %lu bytes\n", (unsigned long)mem_allocated_size());
    if(!res) res = 1;
  }
  return res;
}
