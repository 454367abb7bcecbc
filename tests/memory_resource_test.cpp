// vesk allocator records as std::pmr memory resources: standard containers
// counted, tracked and served by each allocator, alignment honoured, refusals
// thrown as std::bad_alloc.
#include <vesk/mem_allocator.h>
#include <vesk/mem_lifo_allocator.h>
#include <vesk/mem_proxy_allocator.h>
#include <vesk/memory_resource.hpp>

#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <ostream>
#include <source_location>
#include <string>
#include <vector>

namespace {

// 1 << 20 is 1,048,576 bytes, the LIFO allocator's buffer; the refusal table asks for one byte
// more, which only the LIFO kind cannot serve.
constexpr size_t lifo_capacity = 1 << 20;

// Each allocator kind, with what a block of it costs beyond its mem_size.
struct kind {
  const char* name;
  size_t block_overhead;    // bytes counted by allocated_size besides mem_size: the LIFO's header and footer
  bool takes_from_process;  // whether each block also shows in mem_allocated_size
};

// Only the LIFO row has an overhead, 16 bytes a block, and only it keeps its blocks out of
// mem_allocated_size, because its buffer is taken when it is initialised, before the baselines are
// read.
const kind kinds[] = {
  {"default", 0, true},
  {"regular", 0, true},
  {"proxy", 0, true},
  {"lifo", 16, false},
};

// The record of the kind under test (a proxy or LIFO allocator over a
// regular one), a resource over it, and a check that every byte comes back.
class Resource : public MemoryFixture, public ::testing::WithParamInterface<kind> {
protected:
  // The regular allocator is set up first because the proxy and LIFO records wrap it; the record
  // is then picked by the parameter's name.
  void SetUp() override
  {
    ASSERT_EQ(mem_init_regular_allocator(&regular_), 0);
    const std::string name = GetParam().name;
    if(name == "default") record_ = &mem_default_allocator;
    if(name == "regular") record_ = &regular_;
    if(name == "proxy") {
      ASSERT_EQ(mem_init_proxy_allocator(&wrapper_, &regular_), 0);
      record_ = &wrapper_;
    }
    if(name == "lifo") {
      ASSERT_EQ(mem_init_lifo_allocator(&wrapper_, &regular_, lifo_capacity), 0);
      record_ = &wrapper_;
    }
    // Fails the test if the name matched none of the four branches.
    ASSERT_NE(record_, nullptr);
    // Both baselines are read after initialisation, so what the wrapper itself holds, such as the
    // LIFO buffer, is part of them and not of any test.
    record_at_start_ = held();
    process_with_record_ = mem_allocated_size();
  }
  // Compares the counts before anything is shut down; the wrapper goes down before regular_, which
  // it sits on.
  void TearDown() override
  {
    EXPECT_EQ(held(), record_at_start_);
    EXPECT_EQ(mem_allocated_size(), process_with_record_);
    const std::string name = GetParam().name;
    if(name == "proxy") mem_shutdown_proxy_allocator(&wrapper_);
    if(name == "lifo") mem_shutdown_lifo_allocator(&wrapper_);
    mem_shutdown_regular_allocator(&regular_);
  }
  // Bytes the record holds now.
  size_t held() const { return MEM_ALLOCATED_SIZE(record_); }
  // What one live block of the record counts.
  size_t counted(void* block) const { return MEM_SIZE(record_, block) + GetParam().block_overhead; }
  // What the record's blocks add to the process-wide total.
  size_t process_delta(size_t record_delta) const { return GetParam().takes_from_process ? record_delta : 0; }

  mem_allocator regular_{};
  mem_allocator wrapper_{};
  mem_allocator* record_ = nullptr;
  size_t process_with_record_ = 0;
  size_t record_at_start_ = 0;
};

// Lets googletest print a parameter by its name in failure messages.
void PrintTo(const kind& k, std::ostream* os)
{
  *os << k.name;
}

// Suffixes each instantiated test with the kind, e.g.
// EachAllocator/Resource.ZeroBytesGiveABlock/lifo.
std::string kind_name(const ::testing::TestParamInfo<kind>& info)
{
  return info.param.name;
}

bool aligned_to(const void* p, size_t alignment)
{
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

} // namespace

// Runs every TEST_P of Resource once for each of the four kinds.
INSTANTIATE_TEST_SUITE_P(EachAllocator, Resource, ::testing::ValuesIn(kinds), kind_name);

TEST_P(Resource, ContainersAreCountedBlockByBlock)
{
  vesk::memory_resource resource(record_);
  EXPECT_EQ(resource.allocator(), record_);
  const size_t process_before = mem_allocated_size();
  {
    std::pmr::vector<int> v(&resource);
    v.reserve(1000);
    // counted goes by MEM_SIZE, which may exceed the 4000 bytes asked; for the LIFO kind a
    // 4000-byte block counts 4016.
    const size_t with_vector = counted(v.data());
    EXPECT_GE(MEM_SIZE(record_, v.data()), 1000 * sizeof(int));
    EXPECT_EQ(held(), record_at_start_ + with_vector);
    // For the LIFO kind process_delta is 0, so the process-wide total must not move.
    EXPECT_EQ(mem_allocated_size(), process_before + process_delta(with_vector));

    // 300 characters is more than a short string holds in itself, so s takes a block from the
    // resource.
    std::pmr::string s(300, 'x', &resource);
    const size_t with_both = with_vector + counted(s.data());
    EXPECT_EQ(held(), record_at_start_ + with_both);
    EXPECT_EQ(mem_allocated_size(), process_before + process_delta(with_both));

    // A short string stays in its own buffer.
    const std::pmr::string small("short", &resource);
    EXPECT_EQ(held(), record_at_start_ + with_both);
  }
  // Leaving the scope must return both blocks through deallocate.
  EXPECT_EQ(held(), record_at_start_);
  EXPECT_EQ(mem_allocated_size(), process_before);
}

TEST_P(Resource, GrowingContainersGiveEveryBlockBack)
{
  vesk::memory_resource resource(record_);
  {
    std::pmr::vector<int> v(&resource);
    std::pmr::string s(&resource);
    // Growth reallocates again and again; each old block must be given back. The string gains one
    // character every fourth i: 5000 in all, s[1] from i = 4, 'a' + 4 = 'e'.
    for(int i = 0; i < 20000; ++i) {
      v.push_back(i);
      if(i % 4 == 0) s.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(v[12345], 12345);
    EXPECT_EQ(s.size(), 5000u);
    EXPECT_EQ(s[1], 'e');
    // At least the two blocks still live must be held.
    EXPECT_GE(held(), record_at_start_ + counted(v.data()) + counted(s.data()));
  }
  EXPECT_EQ(held(), record_at_start_);
}

TEST_P(Resource, AlignmentUpTo64IsHonoured)
{
  vesk::memory_resource resource(record_);
  // Seven alignments, 1 to 64, times three sizes: 21 allocate and deallocate pairs, each back to
  // the baseline.
  for(size_t alignment = 1; alignment <= 64; alignment *= 2) {
    for(const size_t bytes : {size_t{1}, size_t{24}, size_t{100}}) {
      SCOPED_TRACE(std::to_string(bytes) + " bytes aligned to " + std::to_string(alignment));
      void* p = resource.allocate(bytes, alignment);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(aligned_to(p, alignment));
      std::memset(p, 0x5a, bytes);  // all of it is the caller's
      EXPECT_GT(held(), record_at_start_);
      // Given the same size and alignment as the allocate call.
      resource.deallocate(p, bytes, alignment);
      EXPECT_EQ(held(), record_at_start_);
    }
  }
  // alignas(64) makes the pmr vector ask the resource for 64-byte alignment.
  struct alignas(64) cell {
    char bytes[64];
  };
  std::pmr::vector<cell> cells(5, cell{}, &resource);
  EXPECT_TRUE(aligned_to(cells.data(), 64));
}

TEST_P(Resource, ZeroBytesGiveABlock)
{
  vesk::memory_resource resource(record_);
  // A zero-byte request must still give a non-null block, distinct from the next one.
  void* p = resource.allocate(0, 8);
  ASSERT_NE(p, nullptr);
  void* q = resource.allocate(0, 8);
  EXPECT_NE(p, q) << "distinct blocks";
  // Freed newest first.
  resource.deallocate(q, 0, 8);
  resource.deallocate(p, 0, 8);
}

TEST_P(Resource, RefusedRequestsThrowBadAllocAndCountNothing)
{
  vesk::memory_resource resource(record_);
  const struct {
    const char* what;
    size_t bytes;
    size_t alignment;
  } rows[] = {
    {"more than any allocator holds", SIZE_MAX / 2, 8},
    {"more than the LIFO buffer", lifo_capacity + 1, 8},
    {"an alignment above the records' limit", 64, 65536},
  };
  for(const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The default, regular and proxy kinds serve lifo_capacity + 1 bytes, so that row is only
    // checked for the LIFO kind.
    if(r.bytes == lifo_capacity + 1 && GetParam().takes_from_process) continue;  // others serve it
    // The cast discards the pointer; the call must throw rather than return null.
    EXPECT_THROW((void)resource.allocate(r.bytes, r.alignment), std::bad_alloc);
    // A refusal leaves both the record's and the process's counts at their baselines.
    EXPECT_EQ(held(), record_at_start_);
    EXPECT_EQ(mem_allocated_size(), process_with_record_);
  }
  // A container hit by the refusal keeps what it held.
  std::pmr::vector<char> v(100, 'v', &resource);
  // The failed reserve must leave v's size and contents as they were.
  EXPECT_THROW(v.reserve(SIZE_MAX / 4), std::bad_alloc);
  EXPECT_EQ(v.size(), 100u);
  EXPECT_EQ(v[99], 'v');
}

TEST_P(Resource, ResourcesOverOneRecordAreEqual)
{
  // a and b share record_; c uses a separate regular allocator; new_delete_resource is not a vesk
  // resource at all.
  vesk::memory_resource a(record_);
  vesk::memory_resource b(record_);
  mem_allocator other{};
  ASSERT_EQ(mem_init_regular_allocator(&other), 0);
  vesk::memory_resource c(&other);
  EXPECT_TRUE(a.is_equal(b));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a.is_equal(c));
  EXPECT_FALSE(a.is_equal(*std::pmr::new_delete_resource()));
  // Equal resources release each other's blocks.
  void* p = a.allocate(40, 16);
  // A block taken through a is given back through b, which works only because both use the same
  // record.
  b.deallocate(p, 40, 16);
  EXPECT_EQ(held(), record_at_start_);
  // other never served a block, so it is shut down with nothing live.
  mem_shutdown_regular_allocator(&other);
}

// ---- What the proxy and the LIFO allocator add ------------------------------------------

namespace {

// A regular allocator under a proxy or LIFO allocator.
class Wrapped : public MemoryFixture {
protected:
  void SetUp() override { ASSERT_EQ(mem_init_regular_allocator(&regular_), 0); }
  void TearDown() override { mem_shutdown_regular_allocator(&regular_); }
  mem_allocator regular_{};
};

std::string dump_of(const mem_allocator* record)
{
  char text[1024];
  // MEM_DUMP returns a count; on zero the buffer is not read and the dump is taken as empty.
  const size_t n = MEM_DUMP(record, text, sizeof text);
  return n ? std::string(text) : std::string();
}

} // namespace

TEST_F(Wrapped, TheProxyListsEveryLiveBlockAtTheResourcesSite)
{
  mem_allocator proxy{};
  ASSERT_EQ(mem_init_proxy_allocator(&proxy, &regular_), 0);
  // The line of the next statement: the dump must name the line where the resource is constructed.
  const unsigned int line = std::source_location::current().line() + 1;
  vesk::memory_resource resource(&proxy);
  const std::string site = std::string(" bytes allocated at ") + __FILE__ + ":" + std::to_string(line) + ".";
  {
    std::pmr::vector<double> v(&resource);
    v.reserve(50);
    {
      std::pmr::string s(500, 's', &resource);
      // Newest first.
      EXPECT_EQ(dump_of(&proxy), std::to_string(MEM_SIZE(&proxy, s.data())) + site + "\n" +
                                   std::to_string(MEM_SIZE(&proxy, v.data())) + site);
    }
    EXPECT_EQ(dump_of(&proxy), std::to_string(MEM_SIZE(&proxy, v.data())) + site);
  }
  EXPECT_EQ(dump_of(&proxy), "");
  // Once both containers are gone the proxy lists nothing and holds nothing.
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&proxy), 0u);

  // Another call site may be named for the blocks.
  constexpr auto elsewhere = std::source_location::current();
  // The site passed here replaces the construction line in the dump.
  vesk::memory_resource named(&proxy, elsewhere);
  std::pmr::vector<int> w(10, 1, &named);
  EXPECT_NE(dump_of(&proxy).find(":" + std::to_string(elsewhere.line()) + "."), std::string::npos) << dump_of(&proxy);
  // Assigning an empty vector frees w's block, so the proxy is shut down with no block live.
  w = std::pmr::vector<int>(&named);
  mem_shutdown_proxy_allocator(&proxy);
}

TEST_F(Wrapped, TheRegularAllocatorCountsTheContainersBlocks)
{
  vesk::memory_resource resource(&regular_);
  std::pmr::vector<int> v(100, 0, &resource);
  std::pmr::string s(100, 's', &resource);
  const size_t bytes = MEM_SIZE(&regular_, v.data()) + MEM_SIZE(&regular_, s.data());
  // The regular allocator lists no sites, only the total bytes and the count of live blocks.
  EXPECT_EQ(dump_of(&regular_), std::to_string(bytes) + " bytes allocated in 2 allocations.");
}

TEST_F(Wrapped, TheLifoAllocatorServesNestedScopes)
{
  mem_allocator lifo{};
  // A 4096-byte buffer: 64 ints (256 bytes), 200 chars and 100 doubles (800 bytes) fit.
  ASSERT_EQ(mem_init_lifo_allocator(&lifo, &regular_, 4096), 0);
  vesk::memory_resource resource(&lifo);
  {
    std::pmr::vector<int> outer(64, 1, &resource);
    const size_t outer_level = MEM_ALLOCATED_SIZE(&lifo);
    const void* first_inner = nullptr;
    {
      std::pmr::string inner(200, 'i', &resource);
      first_inner = inner.data();
      const size_t inner_level = MEM_ALLOCATED_SIZE(&lifo);
      EXPECT_GT(inner_level, outer_level);
      {
        std::pmr::vector<double> innermost(100, 2.5, &resource);
        EXPECT_GT(innermost.data(), static_cast<const void*>(inner.data())) << "carved above";
        // The buffer cannot hold this scope's next request: refused, nothing lost.
        EXPECT_THROW(innermost.resize(1000), std::bad_alloc);
        EXPECT_EQ(innermost.size(), 100u);
        EXPECT_EQ(innermost[99], 2.5);
      }
      EXPECT_EQ(MEM_ALLOCATED_SIZE(&lifo), inner_level) << "the innermost scope popped";
    }
    EXPECT_EQ(MEM_ALLOCATED_SIZE(&lifo), outer_level) << "the inner scope popped";
    // The next scope starts where the last one did.
    const std::pmr::string again(200, 'a', &resource);
    // With inner popped, the same 200-byte request lands at the address inner had.
    EXPECT_EQ(static_cast<const void*>(again.data()), first_inner);
    EXPECT_EQ(outer[63], 1);
  }
  EXPECT_EQ(MEM_ALLOCATED_SIZE(&lifo), 0u);
  mem_shutdown_lifo_allocator(&lifo);
}
