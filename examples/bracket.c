/* A small bracket built with every brix operation, meshed and written as STL.
 *
 * A plate gets a hole drilled through it, a dome fused on top and a turned
 * post standing on it; the pieces are made to share their interfaces and
 * meshed, then written as one STL file for the whole bracket and one per
 * surface into an output folder. Last, the face where the post meets the
 * plate is found and written on its own. The program prints what it wrote.
 *
 *   bracket [FOLDER] [--hole R] [--dome R] [--turn DEG] [--size S] [--threads N]
 *           [--png FILE] [--ui]
 *
 * FOLDER defaults to "out" and is made with its parents; --hole and --dome
 * set the radii of the drilled hole and of the dome, --turn the post's turn
 * about its own axis, --size the largest triangle edge; --png draws the meshed bracket with gmsh's renderer
 * (an X display is needed: run under xvfb-run without a screen); --ui opens
 * gmsh's window on the result. Exit status: 0, or the first failing result. */
#include "brix.h"
#include "example.h"

#include <gmshc.h>

#include <stdio.h>

#define PI 3.14159265358979323846

/* The bracket's free parameters; the rest of its shape is fixed. */
struct bracket {
  double hole; /* radius of the hole drilled through the plate */
  double dome; /* radius of the dome on the plate */
  double turn; /* turn of the square post about its own axis, in degrees */
  double size; /* largest triangle edge (gmsh's Mesh.MeshSizeMax); 0: gmsh's default */
};

/* Builds the bracket's volumes into *pieces. */
static res_T
build_bracket(const struct bracket* b, brix_geom_T* pieces)
{
  const double plate_corner[3] = {0, 0, 0}, plate_size[3] = {4, 2, 0.5};
  const double drill_start[3] = {1, 1, -0.25}, drill_axis[3] = {0, 0, 1};
  const double dome_centre[3] = {3, 1, 0.5};
  const double post_corner[3] = {0, 0, 0}, post_size[3] = {0.4, 0.4, 1.2};
  const double post_centre[3] = {0.2, 0.2, 0}, vertical[3] = {0, 0, 1};
  const double onto_plate[3] = {1.8, 0.8, 0.5};
  brix_geom_T plate = BRIX_GEOM_NULL, drill = BRIX_GEOM_NULL, dome = BRIX_GEOM_NULL;
  brix_geom_T post = BRIX_GEOM_NULL, drilled = BRIX_GEOM_NULL, body = BRIX_GEOM_NULL;
  res_T res = 0;

  if(!res) res = brix_addbox(plate_corner, plate_size, &plate);
  if(!res) res = brix_addcylinder(drill_start, drill_axis, b->hole, 2 * PI, &drill);
  if(!res) res = brix_cut(plate, drill, &drilled, 1);
  if(!res) res = brix_addsphere(dome_centre, b->dome, &dome);
  if(!res) res = brix_fuse(drilled, dome, &body, 1);
  /* A square post, turned about its own axis, standing on the plate. */
  if(!res) res = brix_addbox(post_corner, post_size, &post);
  if(!res) res = brix_rotate(post, post_centre, vertical, b->turn * PI / 180);
  if(!res) res = brix_translate(post, onto_plate);
  /* Touching volumes: split them so that they share the contact face. */
  if(!res) res = brix_fragment(body, post, pieces, 1);

  brix_geom_release(plate);
  brix_geom_release(drill);
  brix_geom_release(dome);
  brix_geom_release(post);
  brix_geom_release(drilled);
  brix_geom_release(body);
  return res;
}

/* Finds the face that the first two volumes of pieces share, writes it as
 * surfaces into <prefix>.stl and takes it out of the model again. */
static res_T
write_contact(const brix_geom_T pieces, const char* prefix, size_t* faces)
{
  brix_geom_T plate = BRIX_GEOM_NULL, post = BRIX_GEOM_NULL, contact = BRIX_GEOM_NULL;
  res_T res = 0;
  *faces = 0;
  if(sa_size(pieces) < 4) return 1;
  sa_push(plate, pieces[0]);
  sa_push(plate, pieces[1]);
  sa_push(post, pieces[2]);
  sa_push(post, pieces[3]);
  /* Where their boundaries overlap. */
  res = brix_intersect(plate, post, &contact, 0);
  if(!res) *faces = sa_size(contact) / 2;
  if(!res && *faces) res = brix_stl_export(contact, prefix);
  /* The contact was a probe of the finished model: remove it again. */
  if(!res && *faces) res = brix_remove(contact);
  brix_geom_release(plate);
  brix_geom_release(post);
  brix_geom_release(contact);
  return res;
}

int
main(int argc, char** argv)
{
  struct bracket b = {0.4, 0.6, 45, 0};
  /* Bounds that keep the hole, the dome and the post apart and on the plate. */
  const struct example_option options[] = {
    {"--hole", &b.hole, 0, 0.6, "radius of the hole drilled through the plate"},
    {"--dome", &b.dome, 0, 0.7, "radius of the dome on the plate"},
    {"--turn", &b.turn, -360, 360, "turn of the post about its own axis, in degrees"},
    {"--size", &b.size, 0.005, 10, "largest triangle edge, gmsh's Mesh.MeshSizeMax (0: gmsh's default)"},
  };
  struct example_args args;
  struct str whole, split, touch, path;
  struct example_stl stl;
  brix_geom_T pieces = BRIX_GEOM_NULL, bracket = BRIX_GEOM_NULL, skin = BRIX_GEOM_NULL;
  size_t i, surfaces = 0, contact_faces = 0;
  int picture = 0;
  res_T res;

  if(example_parse_args(argc, argv, options, sizeof options / sizeof *options, &args)) return 1;
  if(example_make_folder(args.folder)) return 1;
  str_init(NULL, &whole);
  str_init(NULL, &split);
  str_init(NULL, &touch);
  str_init(NULL, &path);
  res = example_path(&whole, args.folder, "bracket");
  if(!res) res = example_path(&split, args.folder, "bracket_surface");
  if(!res) res = example_path(&touch, args.folder, "bracket_contact");
  if(!res) res = example_path(&path, args.folder, "bracket.stl");

  if(!res) res = brix_init();
  /* An option of gmsh's own, set on brix's model. */
  if(!res && b.size > 0) gmshOptionSetNumber("Mesh.MeshSizeMax", b.size, &res);
  if(!res) res = build_bracket(&b, &pieces);
  if(!res) res = brix_concat(&bracket, pieces);
  if(!res) res = example_mesh(args.threads);
  if(!res) res = brix_boundary(bracket, &skin);
  if(!res) res = brix_stl_export(bracket, str_get(&whole));
  if(!res) res = brix_stl_export_split(bracket, str_get(&split));
  if(!res) res = write_contact(bracket, str_get(&touch), &contact_faces);
  if(!res) res = example_measure_stl(str_get(&path), &stl);
  /* From above the plate's front edge, a little to its left: the hole, the
   * dome and the turned post all in sight. */
  if(!res && args.png) {
    picture = example_picture(args.png, -60, 0, -25, 1.15);
    if(picture != EXAMPLE_NO_DISPLAY) res = picture;
  }
  if(!res && args.ui) res = brix_run_ui();

  if(!res) {
    surfaces = sa_size(skin) / 2;
    printf("volumes:   %lu\n", (unsigned long)sa_size(bracket) / 2);
    printf("surfaces:  %lu\n", (unsigned long)surfaces);
    printf("triangles: %ld\n", stl.triangles);
    printf("enclosed volume: %.4f (outward normals give a positive volume)\n", stl.volume);
    printf("files written:\n  %s\n", str_get(&path));
    for(i = 0; i < surfaces; ++i) printf("  %s_%lu.stl\n", str_get(&split), (unsigned long)i);
    if(contact_faces)
      printf("  %s.stl (%lu face(s) where the post meets the plate)\n", str_get(&touch), (unsigned long)contact_faces);
    if(args.png && picture == 0) printf("  %s (picture)\n", args.png);
  }

  brix_geom_release(pieces);
  brix_geom_release(bracket);
  brix_geom_release(skin);
  brix_release();
  str_release(&whole);
  str_release(&split);
  str_release(&touch);
  str_release(&path);
  if(mem_allocated_size() != 0) {
    fprintf(stderr, "memory still held: %lu bytes\n", (unsigned long)mem_allocated_size());
    if(!res) res = 1;
  }
  return res;
}
