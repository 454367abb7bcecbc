// The bracket of bracket.c, written through the C++ interface brix.hpp:
// geometry values that release themselves and failures thrown as brix::error.
//
// A plate gets a hole drilled through it, a dome fused on top and a turned
// post standing on it; the pieces are made to share their interfaces and
// meshed, then written as one STL file for the whole bracket and one per
// surface into an output folder. Last, the face where the post meets the
// plate is found and written on its own. The program prints what it wrote.
//
//   bracket_cpp [FOLDER] [--hole R] [--dome R] [--turn DEG] [--size S] [--threads N]
//               [--png FILE] [--ui]
//
// The options, the files and what is printed are bracket.c's. Exit status:
// 0, or the first failing result.
#include "brix.hpp"

extern "C" {
#include "example.h"

#include <gmshc.h>
}

#include <cstdio>
#include <iterator>
#include <numbers>
#include <string>

namespace {

// The bracket's free parameters; the rest of its shape is fixed.
struct bracket {
  double hole = 0.4;  // radius of the hole drilled through the plate
  double dome = 0.6;  // radius of the dome on the plate
  double turn = 45;   // turn of the square post about its own axis, in degrees
  double size = 0;    // largest triangle edge (gmsh's Mesh.MeshSizeMax); 0: gmsh's default
};

// The bracket's volumes, in the order bracket.c makes them.
brix::geometry build_bracket(const bracket& b)
{
  brix::geometry plate = brix::box({0, 0, 0}, {4, 2, 0.5});
  brix::geometry drill = brix::cylinder({1, 1, -0.25}, {0, 0, 1}, b.hole);
  brix::geometry drilled = brix::cut(plate, drill);
  brix::geometry body = brix::fuse(drilled, brix::sphere({3, 1, 0.5}, b.dome));
  // A square post, turned about its own axis, standing on the plate.
  brix::geometry post = brix::box({0, 0, 0}, {0.4, 0.4, 1.2});
  brix::rotate(post, {0.2, 0.2, 0}, {0, 0, 1}, b.turn * std::numbers::pi / 180);
  brix::translate(post, {1.8, 0.8, 0.5});
  // Touching volumes: split them so that they share the contact face.
  return brix::fragment(body, post);
}

// Finds the face that the first two volumes of pieces share, writes it as
// surfaces into <prefix>.stl and takes it out of the model again. Returns
// its number of faces.
size_t write_contact(const brix::geometry& pieces, const std::string& prefix)
{
  if(pieces.size() < 2) throw brix::error("intersect", 1);
  // Where their boundaries overlap.
  const brix::geometry contact = brix::intersect(brix::geometry{pieces[0]}, brix::geometry{pieces[1]});
  if(contact.empty()) return 0;
  brix::stl_export(contact, prefix);
  // The contact was a probe of the finished model: remove it again.
  brix::remove(contact);
  return contact.size();
}

int run(const bracket& b, const example_args& args)
{
  const std::string folder = std::string(args.folder) + "/";
  const std::string path = folder + "bracket.stl";
  const brix::model model;
  int status = 0;
  // An option of gmsh's own, set on brix's model.
  if(b.size > 0) gmshOptionSetNumber("Mesh.MeshSizeMax", b.size, &status);
  if(status) return status;
  const brix::geometry pieces = build_bracket(b);
  if(const int res = example_mesh(args.threads)) return res;
  const brix::geometry skin = brix::boundary(pieces);
  brix::stl_export(pieces, folder + "bracket");
  brix::stl_export_split(pieces, folder + "bracket_surface");
  const size_t contact_faces = write_contact(pieces, folder + "bracket_contact");
  example_stl stl;
  if(example_measure_stl(path.c_str(), &stl)) return 1;
  // From above the plate's front edge, a little to its left: the hole, the
  // dome and the turned post all in sight.
  const int picture = args.png ? example_picture(args.png, -60, 0, -25, 1.15) : EXAMPLE_NO_DISPLAY;
  if(picture != EXAMPLE_NO_DISPLAY && picture != 0) return picture;
  if(args.ui) brix::run_ui();

  std::printf("volumes:   %zu\n", pieces.size());
  std::printf("surfaces:  %zu\n", skin.size());
  std::printf("triangles: %ld\n", stl.triangles);
  std::printf("enclosed volume: %.4f (outward normals give a positive volume)\n", stl.volume);
  std::printf("files written:\n  %s\n", path.c_str());
  for(size_t i = 0; i < skin.size(); ++i) std::printf("  %sbracket_surface_%zu.stl\n", folder.c_str(), i);
  if(contact_faces)
    std::printf("  %sbracket_contact.stl (%zu face(s) where the post meets the plate)\n", folder.c_str(), contact_faces);
  if(args.png && picture == 0) std::printf("  %s (picture)\n", args.png);
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  bracket b;
  // Bounds that keep the hole, the dome and the post apart and on the plate.
  const example_option options[] = {
    {"--hole", &b.hole, 0, 0.6, "radius of the hole drilled through the plate"},
    {"--dome", &b.dome, 0, 0.7, "radius of the dome on the plate"},
    {"--turn", &b.turn, -360, 360, "turn of the post about its own axis, in degrees"},
    {"--size", &b.size, 0.005, 10, "largest triangle edge, gmsh's Mesh.MeshSizeMax (0: gmsh's default)"},
  };
  example_args args;
  if(example_parse_args(argc, argv, options, std::size(options), &args)) return 1;
  if(example_make_folder(args.folder)) return 1;
  int res = 0;
  try {
    res = run(b, args);
  } catch(const brix::error& e) {
    res = e.result();  // the C layer has said what failed
  }
  if(mem_allocated_size() != 0) {
    std::fprintf(stderr, "memory still held: %zu bytes\n", mem_allocated_size());
    if(!res) res = 1;
  }
  return res;
}
