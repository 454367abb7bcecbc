// Both C++ headers read on their own with every warning an error, their
// templates and inline functions instantiated.
#include "brix.hpp"
#include <vesk/memory_resource.hpp>

#include <memory_resource>
#include <vector>

void cpp_headers_check()
{
  vesk::memory_resource resource(&mem_default_allocator);
  std::pmr::vector<int> numbers(&resource);
  numbers.push_back(1);
  brix::model model;
  brix::geometry box = brix::box({0, 0, 0}, {1, 1, 1});
  brix::geometry pieces = brix::fragment(box, brix::cylinder({0, 0, 0}, {0, 0, 1}, 0.5), brix::inputs::keep);
  for(const brix::entity e : brix::concat(pieces, box.copy())) numbers.push_back(e.tag);
  brix::translate(pieces, {1, 0, 0});
  brix::rotate(pieces, {0, 0, 0}, {0, 0, 1}, 1);
  brix::synchronize();
  brix::conformal_mesh();
  brix::conformal_mesh(box, pieces);
  brix::stl_export(brix::boundary(pieces), "part");
  brix::stl_export_split(brix::intersect(box, pieces), "part");
  brix::remove(brix::fuse(box, brix::cut(pieces, brix::sphere({0, 0, 0}, 1))));
}
