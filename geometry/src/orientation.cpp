// Orientation of a volume's boundary from its mesh alone: which facets share
// which mesh edges, and the sign of each closed shell's volume. No gmsh, no
// rays, no tolerance: every question has an exact answer from the data, or
// is refused.
#include "brix_internal.h"

#include <vesk/mem_allocator.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace brix_internal {
namespace {

// Facets, corners and nodes are counted in 32 bits: half the working memory.
using index_t = uint32_t;
constexpr index_t no_index = std::numeric_limits<index_t>::max();

// Numbers gmsh's node tags 0, 1, 2, ... in order of first sight, so that the
// edges can be bucketed by node whatever the tags are. Tags spanning no more
// values than there are corners, gmsh's usual, are numbered through an
// array indexed by tag (in memory order when the tags run in order); others
// through a hash table.
class node_numbering {
public:
  // Tags lie in [lowest, highest]; corners: how many will be numbered.
  bool init(size_t lowest, size_t highest, size_t corners) noexcept
  {
    lowest_ = lowest;
    if(highest - lowest < corners) {
      direct_ = true;
      return numbers_.allocate(highest - lowest + 1, no_index);
    }
    // A closed triangulated surface has about half as many nodes as facets.
    return rehash(std::max<size_t>(16, std::bit_ceil(corners / 3)));
  }

  // The number of tag, given on first sight; no_index when the table cannot grow.
  index_t number(size_t tag) noexcept
  {
    if(direct_) {
      index_t& number = numbers_[tag - lowest_];
      if(number == no_index) number = count_++;
      return number;
    }
    if(2 * (size_t{count_} + 1) > capacity_ && !rehash(2 * capacity_)) return no_index;
    size_t slot = slot_of(tag);
    while(numbers_[slot] != no_index) {
      if(tags_[slot] == tag) return numbers_[slot];
      slot = (slot + 1) & (capacity_ - 1);
    }
    tags_[slot] = tag;
    numbers_[slot] = count_;
    return count_++;
  }
  index_t count() const noexcept { return count_; }

private:
  size_t slot_of(size_t tag) const noexcept
  {
    // Fibonacci hashing: tags in any arithmetic progression spread over the table.
    return static_cast<size_t>((uint64_t{tag} * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  bool rehash(size_t capacity) noexcept
  {
    buffer<size_t> tags;
    buffer<index_t> numbers;
    if(!tags.allocate(capacity) || !numbers.allocate(capacity, no_index)) return false;
    tags_.swap(tags);
    numbers_.swap(numbers);
    const size_t old_capacity = capacity_;
    capacity_ = capacity;
    shift_ = 64 - std::countr_zero(capacity);
    for(size_t old = 0; old < old_capacity; ++old) {
      if(numbers[old] == no_index) continue;
      size_t slot = slot_of(tags[old]);
      while(numbers_[slot] != no_index) slot = (slot + 1) & (capacity_ - 1);
      tags_[slot] = tags[old];
      numbers_[slot] = numbers[old];
    }
    return true;
  }

  bool direct_ = false;
  size_t lowest_ = 0;
  buffer<index_t> numbers_;  // by tag - lowest_, or by slot; no_index: none yet
  buffer<size_t> tags_;      // by slot
  size_t capacity_ = 0;      // of the hash table: a power of two, at least twice count_
  int shift_ = 64;
  index_t count_ = 0;
};

// Which facets must be turned relative to which: a union-find whose links
// carry the parity of turning between a facet and its parent.
class turn_parities {
public:
  bool init(index_t facets) noexcept
  {
    if(!parent_.allocate(facets) || !parity_.allocate(facets, 0) || !rank_.allocate(facets, 0)) return false;
    for(index_t f = 0; f < facets; ++f) parent_[f] = f;
    return true;
  }

  // The facet standing for f's group, and whether f is turned relative to it.
  index_t find(index_t f, uint8_t& parity) noexcept
  {
    index_t root = f;
    uint8_t to_root = 0;
    while(parent_[root] != root) {
      to_root ^= parity_[root];
      root = parent_[root];
    }
    parity = to_root;
    // Every facet on the way now links to the root directly.
    while(f != root) {
      const index_t next = parent_[f];
      const uint8_t next_parity = to_root ^ parity_[f];
      parent_[f] = root;
      parity_[f] = to_root;
      f = next;
      to_root = next_parity;
    }
    return root;
  }

  // Records that g is turned relative to f exactly when differ; false when
  // that contradicts what was recorded before.
  bool join(index_t f, index_t g, uint8_t differ) noexcept
  {
    uint8_t pf, pg;
    index_t rf = find(f, pf), rg = find(g, pg);
    if(rf == rg) return (pf ^ pg) == differ;
    if(rank_[rf] < rank_[rg]) std::swap(rf, rg);
    parent_[rg] = rf;
    parity_[rg] = pf ^ pg ^ differ;
    if(rank_[rf] == rank_[rg]) ++rank_[rf];
    return true;
  }

private:
  buffer<index_t> parent_;
  buffer<uint8_t> parity_;  // turned relative to the parent
  buffer<uint8_t> rank_;
};

// The shells' volumes are summed in long double, whose exponent range holds
// the product of three doubles' differences without overflow or underflow,
// so the rounding bound below holds for every finite input.
static_assert(std::numeric_limits<long double>::max_exponent >= 3 * std::numeric_limits<double>::max_exponent + 2);
static_assert(std::numeric_limits<long double>::min_exponent <= 3 * std::numeric_limits<double>::min_exponent);
constexpr long double unit_roundoff = std::numeric_limits<long double>::epsilon() / 2;

// A connected shell: six times its signed volume, summed with Neumaier's
// compensation from the shell's origin, and the sum of the magnitudes of
// every product in it, which bounds the rounding.
struct shell {
  double origin[3] = {0, 0, 0};  // the first corner of its first facet
  long double sum = 0, carry = 0, magnitude = 0;
  index_t facets = 0;

  void add(long double term) noexcept
  {
    const long double t = sum + term;
    carry += std::fabs(sum) >= std::fabs(term) ? (sum - t) + term : (term - t) + sum;
    sum = t;
  }
  long double volume6() const noexcept { return sum + carry; }
  // How far volume6() can be from the exact value for these coordinates.
  // Each facet's term a.(b x c), with a, b, c the corners' offsets from the
  // origin, carries 8 roundings (3 offsets, 2 products, 1 difference,
  // 2 sums) relative to its products' magnitudes; the compensated sum adds
  // 2u plus n u^2 relative to their total. 32u with n u of slack covers both,
  // and the rounding of the magnitude sum itself.
  long double rounding_bound() const noexcept
  {
    return (32 + 8 * static_cast<long double>(facets) * unit_roundoff) * unit_roundoff * magnitude;
  }
};

} // namespace

orientation_failure orient_volume(const facet_mesh& mesh, const size_t* surfaces, size_t count, bool* turn) noexcept
{
  // The volume's facets, surface after surface: surface k holds [base[k], base[k + 1]).
  buffer<index_t> base;
  if(count >= no_index || !base.allocate(count + 1)) return orientation_failure::no_memory;
  size_t facets = 0;
  for(size_t k = 0; k < count; ++k) {
    assert(surfaces[k] < mesh.surfaces);
    base[k] = static_cast<index_t>(facets);
    facets += mesh.first[surfaces[k] + 1] - mesh.first[surfaces[k]];
    if(facets > (no_index - 1) / 3) return orientation_failure::no_memory;  // more corners than 32 bits count
  }
  base[count] = static_cast<index_t>(facets);
  const index_t n = static_cast<index_t>(facets);

  // Node numbers of every corner; corner c of facet g is 3g + c.
  buffer<index_t> node;
  if(!node.allocate(3 * size_t{n})) return orientation_failure::no_memory;
  index_t nodes;
  {
    size_t lowest = SIZE_MAX, highest = 0;
    for(size_t k = 0; k < count; ++k) {
      const size_t* const tag = mesh.nodes + 3 * mesh.first[surfaces[k]];
      for(size_t t = 0; t < 3 * size_t{base[k + 1] - base[k]}; ++t) {
        lowest = std::min(lowest, tag[t]);
        highest = std::max(highest, tag[t]);
      }
    }
    node_numbering numbering;  // released before the edges take their memory
    if(!numbering.init(lowest, highest, 3 * size_t{n})) return orientation_failure::no_memory;
    for(size_t k = 0; k < count; ++k) {
      const size_t* const tag = mesh.nodes + 3 * mesh.first[surfaces[k]];
      for(index_t t = 0; t < 3 * (base[k + 1] - base[k]); ++t)
        if((node[3 * base[k] + t] = numbering.number(tag[t])) == no_index) return orientation_failure::no_memory;
    }
    nodes = numbering.count();
  }
  const auto next_corner = [](index_t corner) { return corner % 3 == 2 ? corner - 2 : corner + 1; };
  // A facet naming a node twice has no area and no side: it is written
  // either way alike and takes no part in the shells.
  const auto flat = [&](index_t g) {
    return node[3 * g] == node[3 * g + 1] || node[3 * g + 1] == node[3 * g + 2] || node[3 * g] == node[3 * g + 2];
  };

  // Each facet's edges, bucketed by their lower node as (higher node << 32 |
  // corner the edge starts from): counted, then placed, after which bucket v
  // is edge[end[v - 1] .. end[v]) (from 0 for v = 0).
  buffer<index_t> end;
  buffer<uint64_t> edge;
  if(!end.allocate(size_t{nodes} + 1, 0) || !edge.allocate(3 * size_t{n})) return orientation_failure::no_memory;
  const auto low_node = [&](index_t corner) { return std::min(node[corner], node[next_corner(corner)]); };
  for(index_t g = 0; g < n; ++g)
    if(!flat(g))
      for(index_t corner = 3 * g; corner < 3 * g + 3; ++corner) ++end[low_node(corner) + 1];
  for(index_t v = 0; v < nodes; ++v) end[v + 1] += end[v];
  for(index_t g = 0; g < n; ++g) {
    if(flat(g)) continue;
    for(index_t corner = 3 * g; corner < 3 * g + 3; ++corner) {
      const index_t high = std::max(node[corner], node[next_corner(corner)]);
      edge[end[low_node(corner)]++] = uint64_t{high} << 32 | corner;
    }
  }

  // Every edge must be used by exactly two facets; running it the same way,
  // they belong to surfaces turned opposite ways.
  const auto surface_of = [&](index_t g) { return std::upper_bound(base.data(), base.data() + count + 1, g) - base.data() - 1; };
  turn_parities parities;
  if(!parities.init(n)) return orientation_failure::no_memory;
  for(index_t v = 0; v < nodes; ++v) {
    uint64_t* const first = edge.data() + (v == 0 ? 0 : end[v - 1]);
    uint64_t* const last = edge.data() + end[v];
    std::sort(first, last);
    for(uint64_t* e = first; e != last; e += 2) {
      if(last - e < 2 || (e[0] >> 32) != (e[1] >> 32) || (last - e > 2 && (e[2] >> 32) == (e[0] >> 32)))
        return orientation_failure::open_edge;
      const auto c0 = static_cast<index_t>(e[0]), c1 = static_cast<index_t>(e[1]);
      const uint8_t same_way = (node[c0] == v) == (node[c1] == v);
      const index_t g0 = c0 / 3, g1 = c1 / 3;
      if(same_way && surface_of(g0) == surface_of(g1)) return orientation_failure::facets_disagree;
      if(!parities.join(g0, g1, same_way)) return orientation_failure::facets_disagree;  // a one-sided shell
    }
  }

  edge.release();
  end.release();

  // Shells: the groups of facets joined through their edges, numbered in
  // order of their first facet, whose first corner is the shell's origin.
  // Two shells sharing a node and no edge may be a lump and a cavity
  // touching at a point, or two lumps: only their geometry could tell.
  buffer<index_t> shell_of;  // per facet: its shell's number
  buffer<uint8_t> turned;    // per facet: turned relative to its shell's first choice
  buffer<index_t> number;    // per facet standing for a group: the group's shell
  buffer<index_t> owner;     // per node: the shell of the first facet naming it
  if(!shell_of.allocate(n) || !turned.allocate(n) || !number.allocate(n, no_index)
     || !owner.allocate(nodes, no_index))
    return orientation_failure::no_memory;
  index_t shells = 0;
  for(index_t g = 0; g < n; ++g) {
    if(flat(g)) {
      shell_of[g] = no_index;
      continue;
    }
    const index_t group = parities.find(g, turned[g]);
    if(number[group] == no_index) number[group] = shells++;
    shell_of[g] = number[group];
    for(index_t corner = 3 * g; corner < 3 * g + 3; ++corner) {
      if(owner[node[corner]] == no_index) owner[node[corner]] = shell_of[g];
      if(owner[node[corner]] != shell_of[g]) return orientation_failure::shells_touch;
    }
  }
  if(shells == 0) return orientation_failure::zero_volume;  // nothing encloses anything
  buffer<shell> shell_list;
  if(!shell_list.allocate(shells, shell{})) return orientation_failure::no_memory;

  // Six times each shell's signed volume, from a point of the shell, which
  // cancels the coordinates' common magnitude before any product is taken.
  for(size_t k = 0; k < count; ++k) {
    const double* point = mesh.points + 9 * mesh.first[surfaces[k]];
    for(index_t g = base[k]; g < base[k + 1]; ++g, point += 9) {
      if(shell_of[g] == no_index) continue;
      shell& s = shell_list[shell_of[g]];
      if(s.facets == 0) std::copy(point, point + 3, s.origin);
      long double p[3][3];
      for(int c = 0; c < 3; ++c)
        for(int i = 0; i < 3; ++i) p[c][i] = static_cast<long double>(point[3 * c + i]) - s.origin[i];
      const long double* a = p[0];
      const long double* b = p[1];
      const long double* c = p[2];
      const long double det = a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2])
                            + a[2] * (b[0] * c[1] - b[1] * c[0]);
      s.add(turned[g] ? -det : det);
      s.magnitude += std::fabs(a[0]) * (std::fabs(b[1] * c[2]) + std::fabs(b[2] * c[1]))
                   + std::fabs(a[1]) * (std::fabs(b[2] * c[0]) + std::fabs(b[0] * c[2]))
                   + std::fabs(a[2]) * (std::fabs(b[0] * c[1]) + std::fabs(b[1] * c[0]));
      ++s.facets;
    }
  }

  // The outer shell encloses the most; it must do so beyond doubt, and every
  // shell must enclose something (NaN coordinates fail both tests).
  index_t outer = 0;
  for(index_t s = 1; s < shells; ++s)
    if(std::fabs(shell_list[s].volume6()) > std::fabs(shell_list[outer].volume6())) outer = s;
  for(index_t s = 0; s < shells; ++s) {
    const shell& sh = shell_list[s];
    if(!(std::fabs(sh.volume6()) > sh.rounding_bound())) return orientation_failure::zero_volume;
    if(s != outer
       && !(std::fabs(shell_list[outer].volume6()) - std::fabs(sh.volume6())
            > shell_list[outer].rounding_bound() + sh.rounding_bound()))
      return orientation_failure::zero_volume;
  }

  // The outer shell faces out (positive volume), every cavity in; a surface
  // is turned as a whole, so all its facets must ask for the same.
  buffer<uint8_t> decided;
  if(!decided.allocate(count)) return orientation_failure::no_memory;
  for(size_t k = 0; k < count; ++k) {
    uint8_t answer = 2;  // 2: no facet with a side yet
    for(index_t g = base[k]; g < base[k + 1]; ++g) {
      if(shell_of[g] == no_index) continue;
      const long double v = shell_list[shell_of[g]].volume6();
      const uint8_t flip = shell_of[g] == outer ? v < 0 : v > 0;
      const uint8_t wanted = flip ^ turned[g];
      if(answer != 2 && answer != wanted) return orientation_failure::facets_disagree;
      answer = wanted;
    }
    decided[k] = answer == 1;
  }
  for(size_t k = 0; k < count; ++k) turn[k] = decided[k] != 0;
  return orientation_failure::none;
}

} // namespace brix_internal
