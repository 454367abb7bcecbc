// Import of CAD files: the volumes of a STEP, IGES or BREP file.
#include "brix_internal.h"

#include <cctype>
#include <cstring>
#include <sys/stat.h>

using namespace brix_internal;

namespace {

// gmsh's name for the format of a file, by its extension in any case; null
// for another extension.
const char* format_of(const char* path) noexcept
{
  struct extension {
    const char* name;
    const char* format;
  };
  constexpr extension extensions[] = {{"step", "step"}, {"stp", "step"}, {"iges", "iges"},
                                      {"igs", "iges"},  {"brep", "brep"}};
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(slash ? slash : path, '.');
  if(!dot) return nullptr;
  for(const extension& e : extensions) {
    size_t i = 0;
    while(e.name[i] && std::tolower(static_cast<unsigned char>(dot[1 + i])) == e.name[i]) ++i;
    if(!e.name[i] && !dot[1 + i]) return e.format;
  }
  return nullptr;
}

// A regular file with something in it that this process may read: gmsh
// reports an empty or unreadable BREP or IGES file as read, with nothing in it.
bool readable_file(const char* path) noexcept
{
  struct stat st;
  if(stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  std::FILE* file = std::fopen(path, "rb");
  if(!file) return false;
  std::fclose(file);
  return true;
}

} // namespace

extern "C" {

BRIX_API res_T brix_import(const char* path, brix_geom_T* out) noexcept
{
  constexpr const char* failure = "Can't import file !\n";
  if(!path || !out) return refuse(invalid_data);
  const char* format = format_of(path);
  if(!format || !model_open() || !readable_file(path)) return refuse(failure);
  gmsh_status status;
  gmsh_list shapes;
  // Only the highest dimension: the file's volumes, if it has any.
  gmshModelOccImportShapes(path, &shapes.items, &shapes.count, 1, format, status.next());
  // Keep the volumes' pairs, in order.
  size_t volumes = 0;
  for(size_t i = 0; status.last() == 0 && i + 1 < shapes.count; i += 2)
    if(shapes.items[i] == 3) {
      shapes.items[volumes++] = 3;
      shapes.items[volumes++] = shapes.items[i + 1];
    }
  if(status.last() == 0 && volumes == 0) {
    // Surfaces or curves only, or nothing: none of it stays in the model.
    if(shapes.count) gmshModelOccRemove(shapes.items, shapes.count, 1, status.next());
    status.fail(1);
  }
  shapes.count = volumes;
  return hand_back(status, shapes, out, failure);
}

} // extern "C"
