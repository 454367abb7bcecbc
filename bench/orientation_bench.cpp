// orient_volume on a box whose sides are cut into m x m quadrangles, each
// split in two (12 m^2 facets; m = 289 gives 1.0 M), against the obvious way
// of pairing the same edges (sorting all of them) and against one read of the
// facets' nodes and points, the least any answer must cost.
#include "brix_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

using brix_internal::facet_mesh;

namespace {

struct box_mesh {
  std::vector<size_t> nodes;
  std::vector<double> points;
  std::vector<size_t> first{0};
  facet_mesh mesh() const { return {nodes.data(), points.data(), first.data(), first.size() - 1}; }
};

// The box [1e4, 1e4 + 1]^3; the low sides face in, so three surfaces must be
// turned. Node tags run in order, or far apart (the hash table's path).
box_mesh make_box(int m, bool far_tags)
{
  box_mesh box;
  for(int axis = 0; axis < 3; ++axis)
    for(int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const auto corner = [&](int a, int b) {
        int ijk[3];
        ijk[axis] = side * m;
        ijk[u] = a;
        ijk[v] = b;
        const size_t tag = 1 + ijk[0] + (m + 1) * (ijk[1] + (m + 1) * size_t(ijk[2]));
        box.nodes.push_back(far_tags ? tag * 1000003 : tag);
        for(const int i : ijk) box.points.push_back(1e4 + double(i) / m);
      };
      for(int a = 0; a < m; ++a)
        for(int b = 0; b < m; ++b) {
          for(const auto& [ca, cb] : {std::pair{a, b}, {a + 1, b}, {a + 1, b + 1}}) corner(ca, cb);
          for(const auto& [ca, cb] : {std::pair{a, b}, {a + 1, b + 1}, {a, b + 1}}) corner(ca, cb);
        }
      box.first.push_back(box.nodes.size() / 3);
    }
  return box;
}

void orient(benchmark::State& state, bool far_tags)
{
  const box_mesh box = make_box(int(state.range(0)), far_tags);
  const size_t surfaces[6] = {0, 1, 2, 3, 4, 5};
  bool turn[6];
  for(auto _ : state) {
    const auto failure = brix_internal::orient_volume(box.mesh(), surfaces, 6, turn);
    if(failure != brix_internal::orientation_failure::none || !turn[0] || turn[1]) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(turn);
  }
  state.counters["facets"] = double(box.nodes.size() / 3);
}

void orient_tags_in_order(benchmark::State& state)
{
  orient(state, false);
}

void orient_tags_far_apart(benchmark::State& state)
{
  orient(state, true);
}

// Reference: every edge as a (lower tag, higher tag) pair, sorted, so that
// the two uses of an edge are neighbours; no parity, no volume.
void sort_all_edges(benchmark::State& state)
{
  const box_mesh box = make_box(int(state.range(0)), false);
  std::vector<std::pair<size_t, size_t>> edges(box.nodes.size());
  for(auto _ : state) {
    for(size_t corner = 0; corner < box.nodes.size(); ++corner) {
      const size_t a = box.nodes[corner], b = box.nodes[corner % 3 == 2 ? corner - 2 : corner + 1];
      edges[corner] = {std::min(a, b), std::max(a, b)};
    }
    std::sort(edges.begin(), edges.end());
    benchmark::DoNotOptimize(edges.data());
  }
}

// Floor: one read of every node tag and every coordinate.
void read_facets_once(benchmark::State& state)
{
  const box_mesh box = make_box(int(state.range(0)), false);
  for(auto _ : state) {
    size_t tags = 0;
    double sum = 0;
    for(const size_t tag : box.nodes) tags += tag;
    for(const double x : box.points) sum += x;
    benchmark::DoNotOptimize(tags);
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(orient_tags_in_order)->Arg(29)->Arg(91)->Arg(289)->Unit(benchmark::kMillisecond);
BENCHMARK(orient_tags_far_apart)->Arg(289)->Unit(benchmark::kMillisecond);
BENCHMARK(sort_all_edges)->Arg(289)->Unit(benchmark::kMillisecond);
BENCHMARK(read_facets_once)->Arg(289)->Unit(benchmark::kMillisecond);

} // namespace
