/* A small bracket built with every brix operation, meshed and written as STL.
 *
 * A plate gets a hole drilled through it, a dome fused on top and a turned
 * post standing on it; the pieces are made to share their interfaces and
 * meshed, then written as one STL file for the whole bracket and one per
 * surface into an output folder (first argument, "out" by default). Last,
 * the face where the post meets the plate is found and written on its own.
 * The program prints what it wrote. With --ui as second argument it also opens
 * gmsh's window on the result. Exit status: 0, or the first failing result. */
#include "brix.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#define PI 3.14159265358979323846

/* Triangles and enclosed volume of an ASCII STL file; 1 when it cannot be read. */
static int
measure_stl(const char* path, long* triangles, double* volume)
{
  char word[64];
  double v[3][3];
  int corner = 0;
  FILE* f = fopen(path, "r");
  if(!f) return 1;
  *triangles = 0;
  *volume = 0;
  while(fscanf(f, "%63s", word) == 1) {
    if(strcmp(word, "facet") == 0) ++*triangles;
    if(strcmp(word, "vertex") != 0) continue;
    if(fscanf(f, "%lf %lf %lf", &v[corner][0], &v[corner][1], &v[corner][2]) != 3) break;
    if(++corner < 3) continue;
    corner = 0;
    /* Signed volume of the tetrahedron from the origin: positive for outward facets. */
    *volume += (v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1])
              - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0])
              + v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0])) / 6;
  }
  fclose(f);
  return 0;
}

/* Builds the bracket's volumes into *pieces. */
static res_T
build_bracket(brix_geom_T* pieces)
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
  if(!res) res = brix_addcylinder(drill_start, drill_axis, 0.4, 2 * PI, &drill);
  if(!res) res = brix_cut(plate, drill, &drilled, 1);
  if(!res) res = brix_addsphere(dome_centre, 0.6, &dome);
  if(!res) res = brix_fuse(drilled, dome, &body, 1);
  /* A square post, turned by 45 degrees about its own axis, standing on the plate. */
  if(!res) res = brix_addbox(post_corner, post_size, &post);
  if(!res) res = brix_rotate(post, post_centre, vertical, PI / 4);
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
write_contact(const brix_geom_T pieces, char* prefix, size_t* faces)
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
  const char* folder = argc > 1 ? argv[1] : "out";
  const int ui = argc > 2 && strcmp(argv[2], "--ui") == 0;
  char whole[512], split[512], touch[512], path[600];
  brix_geom_T pieces = BRIX_GEOM_NULL, bracket = BRIX_GEOM_NULL, skin = BRIX_GEOM_NULL;
  long triangles = 0;
  double volume = 0;
  size_t i, surfaces = 0, contact_faces = 0;
  res_T res;

  if(mkdir(folder, 0777) != 0 && errno != EEXIST) {
    fprintf(stderr, "cannot make the output folder %s\n", folder);
    return 1;
  }
  snprintf(whole, sizeof whole, "%s/bracket", folder);
  snprintf(split, sizeof split, "%s/bracket_surface", folder);
  snprintf(touch, sizeof touch, "%s/bracket_contact", folder);

  res = brix_init();
  if(!res) res = build_bracket(&pieces);
  if(!res) res = brix_concat(&bracket, pieces);
  if(!res) res = brix_conformal_mesh();
  if(!res) res = brix_boundary(bracket, &skin);
  if(!res) res = brix_stl_export(bracket, whole);
  if(!res) res = brix_stl_export_split(bracket, split);
  if(!res) res = write_contact(bracket, touch, &contact_faces);
  if(!res && ui) res = brix_run_ui();

  if(!res) {
    surfaces = sa_size(skin) / 2;
    snprintf(path, sizeof path, "%s.stl", whole);
    if(measure_stl(path, &triangles, &volume) != 0) res = 1;
    printf("volumes:   %lu\n", (unsigned long)sa_size(bracket) / 2);
    printf("surfaces:  %lu\n", (unsigned long)surfaces);
    printf("triangles: %ld\n", triangles);
    printf("enclosed volume: %.4f (outward normals give a positive volume)\n", volume);
    printf("files written:\n  %s\n", path);
    for(i = 0; i < surfaces; ++i) printf("  %s_%lu.stl\n", split, (unsigned long)i);
    if(contact_faces) printf("  %s.stl (%lu face(s) where the post meets the plate)\n", touch, (unsigned long)contact_faces);
  }

  brix_geom_release(pieces);
  brix_geom_release(bracket);
  brix_geom_release(skin);
  brix_release();
  if(mem_allocated_size() != 0) {
    fprintf(stderr, "memory still held: %lu bytes\n", (unsigned long)mem_allocated_size());
    if(!res) res = 1;
  }
  return res;
}
