/* What the example programs share: the command line, the output folder and
 * its file names, measures of the STL files they write, and a picture of the
 * model drawn by gmsh's own renderer.
 *
 * Every function that can fail writes one line saying why (stderr) and
 * returns nonzero; the caller stops. */
#ifndef EXAMPLE_H
#define EXAMPLE_H

#include <vesk/str.h>

#include <stddef.h>

/* ---- Command line ------------------------------------------------------------- */

/* One numeric option of a program: "--name VALUE", accepted when VALUE is the
 * option's default or a finite number with min < VALUE < max (strict bounds: a
 * radius of 0 is no radius; a default outside them, such as 0 for gmsh's own
 * mesh size, can still be asked for). */
struct example_option {
  const char* name;  /* with its dashes, e.g. "--radius" */
  double* value;     /* receives the number; holds the default beforehand */
  double min, max;   /* open bounds */
  const char* help;  /* one line for the usage text */
};

/* What every example reads besides its numeric options. */
struct example_args {
  const char* folder; /* output folder, "out" unless given as the first plain argument */
  const char* png;    /* --png FILE: where to draw the picture; NULL for none */
  int threads;        /* --threads N: gmsh's General.NumThreads, 1 unless given */
  int ui;             /* --ui: open gmsh's window on the result */
};

/* Reads argv into *args and the options' values. Prints the usage text on
 * stderr and returns 1 for anything it does not understand, changing no value.
 * --help (or -h) prints the usage text alone on stdout and ends the program
 * with status 0. */
int example_parse_args(int argc, char** argv, const struct example_option* options, size_t options_n,
                       struct example_args* args);

/* ---- Output folder and file names -------------------------------------------- */

/* Makes the folder and any missing parent. Returns 0, or 1 with a message. */
int example_make_folder(const char* folder);

/* Sets *path (initialised by the caller) to "<folder>/<name>", however long.
 * Returns 0, or 1 with a message when memory runs out. */
int example_path(struct str* path, const char* folder, const char* name);

/* ---- Meshing -------------------------------------------------------------------- */

/* Meshes the model with brix_conformal_mesh, gmsh allowed the given number of
 * threads (General.NumThreads), and prints how long it took. Returns
 * brix_conformal_mesh's result, or gmsh's status when the option is refused. */
int example_mesh(int threads);

/* ---- STL measures --------------------------------------------------------------- */

struct example_stl {
  long triangles;
  double area;   /* sum of the triangles' areas */
  double volume; /* signed enclosed volume: positive when a closed surface faces out */
};

/* Measures the ASCII STL file at path. Returns 0, or 1 with a message when it
 * cannot be read. */
int example_measure_stl(const char* path, struct example_stl* stl);

/* ---- Picture ---------------------------------------------------------------------- */

/* Size of every picture, in pixels. */
#define EXAMPLE_PICTURE_WIDTH 800
#define EXAMPLE_PICTURE_HEIGHT 600

/* example_picture's result when there is no display to draw on. */
#define EXAMPLE_NO_DISPLAY (-1)

/* Draws the model's surface mesh, faces and edges, into the PNG file path,
 * seen after turning the model by rot_x, rot_y then rot_z degrees about the
 * screen's axes and enlarging it by zoom (1: the whole model fits). Call it between brix_conformal_mesh and brix_release: it
 * opens gmsh's graphics on the model brix holds. Returns 0; EXAMPLE_NO_DISPLAY
 * after printing one line on stdout saying why, when no X display can be
 * opened; otherwise gmsh's status, with a message. */
int example_picture(const char* path, double rot_x, double rot_y, double rot_z, double zoom);

#endif /* EXAMPLE_H */
