// brix handles in tests: one owning type that releases its handle, a handle
// made from ints, and what a handle holds.
#ifndef TESTS_BRIX_HANDLES_H
#define TESTS_BRIX_HANDLES_H

#include "brix.h"

#include <ostream>
#include <utility>
#include <vector>

// A handle the test owns: released with brix_geom_release when it goes out
// of scope, also after a failed ASSERT. brix writes to it through &h.
struct owned {
  brix_geom_T h = BRIX_GEOM_NULL;

  owned() = default;
  explicit owned(brix_geom_T geom) : h(geom) {}
  owned(owned&& other) noexcept : h(std::exchange(other.h, BRIX_GEOM_NULL)) {}
  owned& operator=(owned&& other) noexcept
  {
    std::swap(h, other.h);
    return *this;
  }
  owned(const owned&) = delete;
  owned& operator=(const owned&) = delete;
  ~owned() { brix_geom_release(h); }
};

// A new handle holding the given ints; the caller releases it (or hands it to owned).
inline brix_geom_T handle_of(const std::vector<int>& ints)
{
  brix_geom_T h = BRIX_GEOM_NULL;
  for(int v : ints) sa_push(h, v);
  return h;
}

// The ints a handle holds.
inline std::vector<int> contents(const brix_geom_T h)
{
  return std::vector<int>(h, h + sa_size(h));
}

// All that a failed call must leave as it was: a handle's block, size,
// capacity and ints.
struct handle_state {
  const int* block;
  size_t size;
  size_t capacity;
  std::vector<int> ints;
  bool operator==(const handle_state&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const handle_state& h)
  {
    os << static_cast<const void*>(h.block) << " size " << h.size << " capacity " << h.capacity << " {";
    for(int v : h.ints) os << " " << v;
    return os << " }";
  }
};

inline handle_state state_of(const brix_geom_T h)
{
  return {h, sa_size(h), sa_capacity(h), contents(h)};
}

#endif
