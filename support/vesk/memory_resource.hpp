// vesk/memory_resource.hpp: any vesk allocator record as a std::pmr::memory_resource,
// so that standard containers are counted by a regular allocator, tracked by a
// proxy (with a call site) or served by a LIFO allocator.
//
//   mem_allocator counted;
//   mem_init_regular_allocator(&counted);
//   {
//     vesk::memory_resource resource(&counted);
//     std::pmr::vector<int> v(&resource);   // every block through counted
//     v.assign(1000, 7);
//   }
//   mem_shutdown_regular_allocator(&counted);
//
// Header-only C++20. The record must stay set up for as long as the resource
// or any block made through it is in use; the resource owns nothing.
// Thread safety is the record's: the default, regular, proxy and LIFO
// allocators may be used from several threads at once.
#ifndef VESK_MEMORY_RESOURCE_HPP
#define VESK_MEMORY_RESOURCE_HPP

#include <vesk/mem_allocator.h>

#include <cstddef>
#include <memory_resource>
#include <new>
#include <source_location>

namespace vesk {

class memory_resource final : public std::pmr::memory_resource {
public:
  // A resource over *allocator (not null). Every block is made with the
  // call site where the resource is constructed, which a proxy record
  // lists in its dump; pass another site to name the blocks differently.
  explicit memory_resource(mem_allocator* allocator,
                           const std::source_location site = std::source_location::current()) noexcept
    : allocator_(allocator), file_(site.file_name()), line_(site.line())
  {
  }

  mem_allocator* allocator() const noexcept { return allocator_; }

private:
  // A block from the record's aligned operation, so that every alignment up
  // to the record's limit (32768 for the vesk allocators) is honoured,
  // whatever alignment its plain alloc gives. A request of 0 bytes asks for
  // 1: the regular allocators refuse 0, and pmr wants a block. Throws
  // std::bad_alloc when the record gives none.
  void* do_allocate(const std::size_t bytes, const std::size_t alignment) override
  {
    void* block = allocator_->alloc_aligned(allocator_->data, bytes ? bytes : 1, alignment, file_, line_);
    if(!block) throw std::bad_alloc();
    return block;
  }

  // The record knows each block's size and alignment, so they are not
  // passed on: the block goes back whole.
  void do_deallocate(void* block, std::size_t, std::size_t) override { allocator_->rm(allocator_->data, block); }

  // Blocks of one record may be released through any resource over that record.
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
  {
    const auto* same_kind = dynamic_cast<const memory_resource*>(&other);
    return same_kind && same_kind->allocator_ == allocator_;
  }

  mem_allocator* allocator_;
  const char* file_;  // static storage: outlives every block
  unsigned int line_;
};

} // namespace vesk

#endif // VESK_MEMORY_RESOURCE_HPP
