/* Two materials sharing an interface, as a simulation takes them: a block
 * with a cylindrical insert sunk into its top face.
 *
 * brix fragments the two solids so that they share the interface and meshes
 * them conformally; the program then writes one closed STL file per material
 * (insert.stl, block.stl: each holds the interface, facing out of that
 * material) and the interface alone (interface.stl), and checks each piece's
 * volume and the interface's area against their exact values. Beside brix it
 * calls gmsh's own API on the same model for what brix does not offer: a
 * quiet console, a maximum mesh size for even triangles, a piece's volume
 * and bounding box, colours for the picture.
 *
 *   two_materials [FOLDER] [--radius R] [--depth H] [--size S] [--threads N] [--png FILE] [--ui]
 *
 * The block is 2 x 2 x 1; the insert, of radius R and depth H, stands on the
 * block's vertical axis, its top flush with the block's top. FOLDER defaults
 * to "out" and is made with its parents; --png draws the model cut open
 * through the insert's axis (an X display is needed: run under xvfb-run
 * without a screen). Exit status: 0, or the first failing result; 1 when a
 * measure is off its exact value. */
#include "brix.h"
#include "example.h"

#include <gmshc.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define PI 3.14159265358979323846

static const double block_corner[3] = {0, 0, 0}, block_size[3] = {2, 2, 1};

/* The scene's free parameters. */
struct scene {
  double radius; /* of the insert */
  double depth;  /* of the insert, down from the block's top face */
  double size;   /* largest triangle edge, gmsh's Mesh.MeshSizeMax */
};

/* One material: its volume, its files and what was measured. */
struct piece {
  const char* name;
  brix_geom_T volume; /* the one pair (3, tag) */
  double exact;       /* volume it should enclose */
  struct str prefix;  /* <folder>/<name>, the export's prefix */
  struct str file;    /* <folder>/<name>.stl */
  struct example_stl stl;
};

/* Builds the block and the insert and fragments them: two volumes sharing
 * the insert's sides and bottom. */
static res_T
build(const struct scene* s)
{
  const double insert_base[3] = {1, 1, 1 - s->depth}, insert_axis[3] = {0, 0, s->depth};
  brix_geom_T block = BRIX_GEOM_NULL, insert = BRIX_GEOM_NULL, pieces = BRIX_GEOM_NULL;
  res_T res = 0;
  if(!res) res = brix_addbox(block_corner, block_size, &block);
  if(!res) res = brix_addcylinder(insert_base, insert_axis, s->radius, 2 * PI, &insert);
  if(!res) res = brix_fragment(block, insert, &pieces, 1);
  if(!res && sa_size(pieces) != 4) {
    fprintf(stderr, "the fragment made %lu volumes, not 2\n", (unsigned long)sa_size(pieces) / 2);
    res = 1;
  }
  brix_geom_release(block);
  brix_geom_release(insert);
  brix_geom_release(pieces);
  return res;
}

/* OCC pads bounding boxes by its tolerance: no "-0.000" in print. */
static double
snap(double x)
{
  return fabs(x) < 1e-6 ? 0 : x;
}

/* Tells the two volumes of the meshed model apart through gmsh's queries:
 * the insert is the one that does not reach the block's sides. Tags are
 * read after meshing, because meshing may renumber touching volumes. */
static res_T
find_pieces(struct piece* insert, struct piece* block)
{
  int* volumes = NULL;
  size_t volumes_n = 0, i;
  int ierr = 0;
  res_T res = 0;
  gmshModelGetEntities(&volumes, &volumes_n, 3, &ierr);
  if(ierr || volumes_n != 4) {
    fprintf(stderr, "the meshed model does not hold two volumes\n");
    res = ierr ? ierr : 1;
  }
  for(i = 0; !res && i < volumes_n; i += 2) {
    double xmin, ymin, zmin, xmax, ymax, zmax;
    struct piece* p;
    gmshModelGetBoundingBox(3, volumes[i + 1], &xmin, &ymin, &zmin, &xmax, &ymax, &zmax, &ierr);
    if(ierr) {
      res = ierr;
      break;
    }
    p = xmin > block_corner[0] + 1e-6 ? insert : block;
    sa_push(p->volume, 3);
    sa_push(p->volume, volumes[i + 1]);
    printf("%-7s volume (3, %d): bounding box (%.3f %.3f %.3f) to (%.3f %.3f %.3f)\n", p->name,
           volumes[i + 1], snap(xmin), snap(ymin), snap(zmin), snap(xmax), snap(ymax), snap(zmax));
  }
  if(!res && (sa_size(insert->volume) != 2 || sa_size(block->volume) != 2)) {
    fprintf(stderr, "cannot tell the insert from the block\n");
    res = 1;
  }
  free(volumes);
  return res;
}

/* The surfaces that bound both pieces, as a surface handle in *interface. */
static res_T
find_interface(const struct piece* insert, const struct piece* block, brix_geom_T* interface)
{
  brix_geom_T a = BRIX_GEOM_NULL, b = BRIX_GEOM_NULL;
  size_t i, j;
  res_T res = brix_boundary(insert->volume, &a);
  if(!res) res = brix_boundary(block->volume, &b);
  for(i = 0; !res && i < sa_size(a); i += 2)
    for(j = 0; j < sa_size(b); j += 2)
      if(a[i + 1] == b[j + 1]) {
        sa_push(*interface, 2);
        sa_push(*interface, a[i + 1]);
      }
  if(!res && sa_size(*interface) == 0) {
    fprintf(stderr, "the pieces share no surface\n");
    res = 1;
  }
  brix_geom_release(a);
  brix_geom_release(b);
  return res;
}

/* Prints measured against exact; 1 when they differ by more than tolerance
 * (relative to exact). */
static int
check(const char* what, double measured, double exact, double tolerance)
{
  const double off = (measured - exact) / exact;
  const int bad = fabs(off) > tolerance;
  printf("%-18s %.5f, exact %.5f (%+.3f%%)%s\n", what, measured, exact, 100 * off,
         bad ? "  OFF BY MORE THAN THE FACETS EXPLAIN" : "");
  return bad;
}

/* Colours the materials and draws the model cut open along the plane y = 1,
 * through the insert's axis, the back half seen from the front: block grey,
 * insert's top blue, interface orange. */
static int
draw(const char* png, const struct piece* insert, const brix_geom_T interface, int* drawn)
{
  const struct { const char* name; double value; } cut[] = {
    {"General.Clip0A", 0}, {"General.Clip0B", 1}, {"General.Clip0C", 0}, {"General.Clip0D", -1},
    {"Mesh.Clip", 1}, {"Geometry.Clip", 1},
  };
  int* all = NULL;
  size_t all_n = 0, i;
  brix_geom_T skin = BRIX_GEOM_NULL;
  int ierr = 0, picture;
  *drawn = 0;
  gmshModelGetEntities(&all, &all_n, 2, &ierr);
  if(!ierr) gmshModelSetColor(all, all_n, 170, 170, 180, 255, 0, &ierr);
  free(all);
  if(!ierr) ierr = brix_boundary(insert->volume, &skin);
  if(!ierr) gmshModelSetColor(skin, sa_size(skin), 60, 110, 220, 255, 0, &ierr);
  brix_geom_release(skin);
  if(!ierr) gmshModelSetColor(interface, sa_size(interface), 240, 140, 30, 255, 0, &ierr);
  for(i = 0; i < sizeof cut / sizeof *cut && !ierr; ++i) gmshOptionSetNumber(cut[i].name, cut[i].value, &ierr);
  if(ierr) {
    fprintf(stderr, "cannot colour or cut the model for its picture\n");
    return ierr;
  }
  picture = example_picture(png, -65, 0, -20, 1.2);
  *drawn = picture == 0;
  return picture == EXAMPLE_NO_DISPLAY ? 0 : picture;
}

int
main(int argc, char** argv)
{
  struct scene s = {0.5, 0.6, 0.1};
  const struct example_option options[] = {
    {"--radius", &s.radius, 0, 1, "radius of the insert"},
    {"--depth", &s.depth, 0, 1, "depth of the insert below the block's top face"},
    {"--size", &s.size, 0.01, 1, "largest triangle edge (gmsh's Mesh.MeshSizeMax)"},
  };
  struct example_args args;
  struct piece insert = {.name = "insert"}, block = {.name = "block"};
  struct piece* pieces[2] = {&insert, &block};
  struct example_stl joint;
  struct str interface_prefix, interface_file;
  brix_geom_T interface = BRIX_GEOM_NULL;
  double per_turn = 0, tolerance, mass;
  int ierr = 0, bad = 0, drawn = 0;
  size_t i;
  res_T res;

  if(example_parse_args(argc, argv, options, sizeof options / sizeof *options, &args)) return 1;
  if(example_make_folder(args.folder)) return 1;
  insert.exact = PI * s.radius * s.radius * s.depth;
  block.exact = block_size[0] * block_size[1] * block_size[2] - insert.exact;
  str_init(NULL, &interface_prefix);
  str_init(NULL, &interface_file);
  res = example_path(&interface_prefix, args.folder, "interface");
  if(!res) res = example_path(&interface_file, args.folder, "interface.stl");
  for(i = 0; i < 2; ++i) {
    str_init(NULL, &pieces[i]->prefix);
    str_init(NULL, &pieces[i]->file);
    if(!res) res = example_path(&pieces[i]->prefix, args.folder, pieces[i]->name);
    if(!res) res = example_path(&pieces[i]->file, args.folder, pieces[i]->name);
    if(!res && str_append(&pieces[i]->file, ".stl")) res = 1;
  }

  if(!res) res = brix_init();
  /* gmsh's options on brix's model: errors and warnings only on the console,
   * and no triangle edge longer than s.size, so that planar faces get even
   * triangles instead of slivers fanned out from their corners. */
  if(!res) gmshOptionSetNumber("General.Verbosity", 2, &ierr);
  if(!res && !ierr) gmshOptionSetNumber("Mesh.MeshSizeMax", s.size, &ierr);
  if(!res && ierr) res = ierr;
  if(!res) res = build(&s);
  if(!res) res = example_mesh(args.threads);
  if(!res) res = find_pieces(&insert, &block);
  /* Each material on its own, closed and facing out of it; the interface
   * therefore appears in both files, once each way. */
  for(i = 0; i < 2 && !res; ++i) res = brix_stl_export(pieces[i]->volume, str_get(&pieces[i]->prefix));
  if(!res) res = find_interface(&insert, &block, &interface);
  if(!res) res = brix_stl_export(interface, str_get(&interface_prefix));
  for(i = 0; i < 2 && !res; ++i) res = example_measure_stl(str_get(&pieces[i]->file), &pieces[i]->stl);
  if(!res) res = example_measure_stl(str_get(&interface_file), &joint);

  if(!res) {
    /* Facets are flat and their corners lie on the curved surfaces, so a
     * circle of radius r meshed with at least n segments loses at most
     * 1 - n sin(2 pi / n) / (2 pi) of its disc's area (0.51% for brix's 36). */
    gmshOptionGetNumber("Mesh.MinimumElementsPerTwoPi", &per_turn, &ierr);
    if(ierr || per_turn < 3) per_turn = 3;
    tolerance = 1 - per_turn * sin(2 * PI / per_turn) / (2 * PI) + 1e-6;
    for(i = 0; i < 2; ++i) {
      struct piece* p = pieces[i];
      gmshModelOccGetMass(3, p->volume[1], &mass, &ierr);
      printf("%s.stl: %ld triangles, closed surface facing out of the %s\n", p->name, p->stl.triangles, p->name);
      printf("  gmsh's exact volume: %.5f\n", ierr ? NAN : mass);
      /* The block's error is the insert's, taken from a larger volume. */
      bad |= check("  enclosed volume:", p->stl.volume, p->exact, tolerance * insert.exact / p->exact);
    }
    printf("interface.stl: %ld triangles on %lu surface(s)\n", joint.triangles, (unsigned long)sa_size(interface) / 2);
    bad |= check("  area:", joint.area, 2 * PI * s.radius * s.depth + PI * s.radius * s.radius, tolerance);
    if(bad) res = 1;
  }
  if(!res && args.png) res = draw(args.png, &insert, interface, &drawn);
  if(!res && args.ui) res = brix_run_ui();
  if(!res) {
    printf("files written:\n");
    for(i = 0; i < 2; ++i) printf("  %s\n", str_get(&pieces[i]->file));
    printf("  %s\n", str_get(&interface_file));
    if(drawn) printf("  %s (picture)\n", args.png);
  }

  for(i = 0; i < 2; ++i) {
    brix_geom_release(pieces[i]->volume);
    str_release(&pieces[i]->prefix);
    str_release(&pieces[i]->file);
  }
  brix_geom_release(interface);
  str_release(&interface_prefix);
  str_release(&interface_file);
  brix_release();
  if(mem_allocated_size() != 0) {
    fprintf(stderr, "memory still held: %lu bytes\n", (unsigned long)mem_allocated_size());
    if(!res) res = 1;
  }
  return res;
}
