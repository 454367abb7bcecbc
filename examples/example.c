/* What the example programs share; see example.h. */
#include "example.h"

#include "brix.h"

#include <gmshc.h>
#include <vesk/clock_time.h>

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* ---- Command line ------------------------------------------------------------- */

/* Whether value lies strictly between the option's bounds. */
static int
in_bounds(const struct example_option* option, double value)
{
  /* Both comparisons are strict, so a value equal to min or max is refused, and so is NaN: with
     min 0, a radius of 0 fails. */
  return value > option->min && value < option->max;
}

/* Prints the usage text on out. */
static void
usage(FILE* out, const char* program, const struct example_option* options, size_t options_n)
{
  size_t i;
  fprintf(out, "usage: %s [FOLDER] [--png FILE] [--threads N] [--ui]", program);
  for(i = 0; i < options_n; ++i) fprintf(out, " [%s X]", options[i].name);
  fprintf(out,
          "\n  FOLDER        where the STL files go (default out; made with its parents)\n"
          "  --png FILE    also draw the meshed model into FILE (needs an X display, e.g. xvfb-run)\n"
          "  --threads N   threads gmsh may mesh with (General.NumThreads, default 1)\n"
          "  --ui          open gmsh's window on the result\n"
          "  --help        print this text and stop\n");
  /* "or " appears only when the default lies outside the bounds: a default 0 with bounds 0.005 and
     10 prints "default 0, or between 0.005 and 10". */
  for(i = 0; i < options_n; ++i)
    fprintf(out, "  %-13s %s (default %g, %sbetween %g and %g)\n", options[i].name, options[i].help,
            *options[i].value, in_bounds(&options[i], *options[i].value) ? "" : "or ", options[i].min,
            options[i].max);
}

/* The usage on stderr after a complaint; the result of a refused command line. */
static int
refuse(const char* program, const struct example_option* options, size_t options_n)
{
  /* Returning 1 lets a caller write "return refuse(...)" directly. */
  usage(stderr, program, options, options_n);
  return 1;
}

/* A whole argument read as a finite number; 1 when it is not one. */
static int
read_number(const char* text, double* value)
{
  char* end = NULL;
  /* strtod sets errno only on a range error, so it is cleared first, or a stale ERANGE would
     refuse a good number. */
  errno = 0;
  *value = strtod(text, &end);
  /* Returns 1 for an empty text (end == text), trailing characters as in "2x", an out-of-range
     value such as "1e999", and "inf" or "nan"; *value is written in every case. */
  return end == text || *end != '\0' || errno == ERANGE || !isfinite(*value);
}

int
example_parse_args(int argc, char** argv, const struct example_option* options, size_t options_n,
                   struct example_args* args)
{
  /* argv[0] is absent when argc is 0. */
  const char* program = argc > 0 ? argv[0] : "example";
  int i, pass, folder_given = 0;
  size_t k;
  double number;

  /* --help is looked for before anything else, so it wins even after a bad argument. */
  for(i = 1; i < argc; ++i) {
    if(strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      usage(stdout, program, options, options_n);
      exit(EXIT_SUCCESS);
    }
  }
  args->folder = "out";
  args->png = NULL;
  args->threads = 1;
  args->ui = 0;
  /* The first pass checks the whole line against the options' defaults, the
   * second sets the values: a refused line changes nothing. */
  for(pass = 0; pass < 2; ++pass) {
    /* Both passes run the same checks, so anything refused is refused in pass 0, before any
       option's value is written. */
    for(i = 1; i < argc; ++i) {
      const char* arg = argv[i];
      if(strcmp(arg, "--ui") == 0) {
        args->ui = 1;
        continue;
      }
      if(strncmp(arg, "--", 2) != 0) {
        /* Only pass 0 refuses a second plain argument: folder_given stays 1 after pass 0, and pass
           1 would otherwise refuse the first one. */
        if(pass == 0 && folder_given) return refuse(program, options, options_n);
        args->folder = arg;
        folder_given = 1;
        continue;
      }
      /* An option at the end without a value is reported this way, known or not: a final "--bogus"
         is not called unknown. */
      if(i + 1 == argc) {
        fprintf(stderr, "%s: %s needs a value\n", program, arg);
        return refuse(program, options, options_n);
      }
      /* Steps past the value so that it is never read as an argument of its own. */
      ++i;
      if(strcmp(arg, "--png") == 0) {
        args->png = argv[i];
        continue;
      }
      if(strcmp(arg, "--threads") == 0) {
        /* Checked in both passes: "2.5" and "0" are refused, while "1e3" is accepted as 1000. */
        if(read_number(argv[i], &number) || number < 1 || number > 1024 || number != floor(number)) {
          fprintf(stderr, "%s: --threads needs a whole number from 1 to 1024, not \"%s\"\n", program, argv[i]);
          /* Unlike refuse, prints no usage text. */
          return 1;
        }
        args->threads = (int)number;
        continue;
      }
      /* Exact-name linear search; k == options_n when nothing matches. */
      for(k = 0; k < options_n && strcmp(arg, options[k].name) != 0; ++k) {}
      if(k == options_n) {
        fprintf(stderr, "%s: unknown option %s\n", program, arg);
        return refuse(program, options, options_n);
      }
      if(pass == 1) {
        /* The result is ignored because pass 0 already accepted this same text; a repeated option
           ends with its last value. */
        read_number(argv[i], options[k].value);
        continue;
      }
      /* The default is always accepted, even outside the bounds (0: gmsh's own). */
      if(read_number(argv[i], &number) || !(number == *options[k].value || in_bounds(&options[k], number))) {
        if(in_bounds(&options[k], *options[k].value))
          fprintf(stderr, "%s: %s needs a number between %g and %g, not \"%s\"\n", program, arg,
                  options[k].min, options[k].max, argv[i]);
        else
          fprintf(stderr, "%s: %s needs %g or a number between %g and %g, not \"%s\"\n", program, arg,
                  *options[k].value, options[k].min, options[k].max, argv[i]);
        return 1;
      }
    }
  }
  return 0;
}

/* ---- Output folder and file names -------------------------------------------- */

int
example_make_folder(const char* folder)
{
  const size_t len = strlen(folder);
  char* path = malloc(len + 1);
  size_t i;
  int res = 0;
  if(!path) {
    fprintf(stderr, "out of memory for the output folder's name\n");
    return 1;
  }
  memcpy(path, folder, len + 1);
  /* Each parent in turn, then the folder itself: what `mkdir -p` does. */
  for(i = 1; i <= len && !res; ++i) {
    if(path[i] != '/' && path[i] != '\0') continue;
    path[i] = '\0';
    /* EEXIST is accepted, so folders that already exist do not count as a failure. */
    if(mkdir(path, 0777) != 0 && errno != EEXIST) res = 1;
    /* Puts back the character that was cut, which equals folder[i]. */
    path[i] = folder[i];
  }
  /* The loop stops at the first failure, so errno still holds that mkdir's error. */
  if(res) fprintf(stderr, "cannot make the output folder %s: %s\n", folder, strerror(errno));
  free(path);
  return res;
}

int
example_path(struct str* path, const char* folder, const char* name)
{
  /* The calls stop at the first failure, which may leave *path holding only part of the name. */
  if(str_set(path, folder) || str_append_char(path, '/') || str_append(path, name)) {
    fprintf(stderr, "out of memory for a file name in %s\n", folder);
    return 1;
  }
  return 0;
}

/* ---- Meshing -------------------------------------------------------------------- */

int
example_mesh(int threads)
{
  struct time start, end, spent;
  int ierr = 0;
  res_T res;
  /* The thread count is set before the clock starts, so only brix_conformal_mesh is timed. */
  gmshOptionSetNumber("General.NumThreads", threads, &ierr);
  if(ierr) {
    fprintf(stderr, "gmsh refused %d thread(s)\n", threads);
    return ierr;
  }
  time_current(&start);
  res = brix_conformal_mesh();
  time_current(&end);
  time_sub(&spent, &end, &start);
  if(res) fprintf(stderr, "cannot mesh the model\n");
  else printf("meshed in %.3f s with %d thread(s)\n", (double)time_val(&spent, TIME_USEC) / 1e6, threads);
  return res;
}

/* ---- STL measures --------------------------------------------------------------- */

int
example_measure_stl(const char* path, struct example_stl* stl)
{
  /* "%63s" keeps each word within the 64 bytes, terminator included. */
  char word[64];
  double v[3][3], e1[3], e2[3], n[3];
  int corner = 0, complete = 1;
  FILE* f = fopen(path, "r");
  if(!f) {
    fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  stl->triangles = 0;
  stl->area = 0;
  stl->volume = 0;
  while(fscanf(f, "%63s", word) == 1) {
    /* Only "vertex" words are used: facet normals and the other keywords are skipped, so each area
       comes from the corners alone. */
    if(strcmp(word, "vertex") != 0) continue;
    /* A coordinate that is not a number stops the reading and marks the file as cut short. */
    if(fscanf(f, "%lf %lf %lf", &v[corner][0], &v[corner][1], &v[corner][2]) != 3) {
      complete = 0;
      break;
    }
    /* Every three vertices close one triangle; corner counts 0 to 2. */
    if(++corner < 3) continue;
    corner = 0;
    ++stl->triangles;
    e1[0] = v[1][0] - v[0][0], e1[1] = v[1][1] - v[0][1], e1[2] = v[1][2] - v[0][2];
    e2[0] = v[2][0] - v[0][0], e2[1] = v[2][1] - v[0][1], e2[2] = v[2][2] - v[0][2];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    /* Half the cross product's length: corners (0,0,0), (1,0,0), (0,1,0) give n = (0,0,1) and an
       area of 0.5, with a volume term of 0 since that facet's plane holds the origin. */
    stl->area += sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
    /* Signed volume of the tetrahedron from the origin: the sum over a closed
     * surface is the enclosed volume, positive when the facets face out. */
    stl->volume += (v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1])
                  - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0])
                  + v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0])) / 6;
  }
  fclose(f);
  /* A leftover corner means the vertex count is not a multiple of three; *stl then keeps the
     partial sums. */
  if(!complete || corner != 0) {
    fprintf(stderr, "%s: a facet is cut short\n", path);
    return 1;
  }
  return 0;
}

/* ---- Picture ---------------------------------------------------------------------- */

int
example_picture(const char* path, double rot_x, double rot_y, double rot_z, double zoom)
{
  /* A fixed camera and a fixed window, whatever the user's gmsh settings:
   * the menu in a window of its own so that the graphics get the whole size. */
  const struct { const char* name; double value; } look[] = {
    {"General.GraphicsWidth", EXAMPLE_PICTURE_WIDTH},
    {"General.GraphicsHeight", EXAMPLE_PICTURE_HEIGHT},
    {"General.DetachedMenu", 1},
    {"General.SmallAxes", 0},
    {"General.Trackball", 0},
    {"General.RotationX", rot_x},
    {"General.RotationY", rot_y},
    {"General.RotationZ", rot_z},
    {"General.ScaleX", zoom},
    {"General.ScaleY", zoom},
    {"General.ScaleZ", zoom},
    {"Geometry.Points", 0},
    {"Mesh.SurfaceFaces", 1},
    {"Mesh.SurfaceEdges", 1},
  };
  /* DISPLAY is checked before any gmsh option is set, so without it nothing changes. */
  const char* display = getenv("DISPLAY");
  /* Starts at 5 so there is always a value to put back. */
  double verbosity = 5;
  int ierr = 0;
  size_t i;

  if(!display || !*display) {
    printf("no picture: no X display (DISPLAY is not set); run under xvfb-run to draw without a screen\n");
    return EXAMPLE_NO_DISPLAY;
  }
  /* Stops at the first option gmsh refuses. */
  for(i = 0; i < sizeof look / sizeof *look && !ierr; ++i) gmshOptionSetNumber(look[i].name, look[i].value, &ierr);
  if(ierr) {
    fprintf(stderr, "cannot set gmsh's graphics options\n");
    return ierr;
  }
  /* gmsh reports a display it cannot open itself; the one line below says it instead. */
  gmshOptionGetNumber("General.Verbosity", &verbosity, &ierr);
  gmshOptionSetNumber("General.Verbosity", 0, &ierr);
  /* Verbosity is 0 here so gmsh's own complaint about the display stays quiet. */
  gmshFltkInitialize(&ierr);
  if(ierr) {
    /* The old verbosity comes back on this path too, before the one-line message. */
    gmshOptionSetNumber("General.Verbosity", verbosity, &ierr);
    printf("no picture: cannot open the X display \"%s\"\n", display);
    return EXAMPLE_NO_DISPLAY;
  }
  gmshOptionSetNumber("General.Verbosity", verbosity, &ierr);
  /* Drawing and then writing run only while every earlier step has succeeded. */
  if(!ierr) gmshGraphicsDraw(&ierr);
  if(!ierr) gmshWrite(path, &ierr);
  if(ierr) fprintf(stderr, "cannot draw the picture %s\n", path);
  /* 0 on success, otherwise gmsh's status. */
  return ierr;
}
