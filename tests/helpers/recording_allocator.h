// An allocator record for tests: it forwards to a regular allocator of its
// own, so that every block is counted, records every request and release,
// and on demand refuses the n-th request or all of them, hands out
// misaligned blocks or fills new blocks with a pattern.
//
// One thread at a time: the records are plain vectors.
#ifndef VESK_TESTS_RECORDING_ALLOCATOR_H
#define VESK_TESTS_RECORDING_ALLOCATOR_H

#include <vesk/mem_allocator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// One request that made, or tried to make, a block.
struct alloc_request {
  std::string op;    // "alloc", "calloc", "realloc", "alloc_aligned", or the name given to admit
  size_t count;      // calloc's count of items, 1 otherwise
  size_t size;       // bytes (calloc: of one item)
  size_t alignment;  // alloc_aligned's, 0 otherwise
  std::string file;  // the call site; "" for a null file
  unsigned line;
  bool refused;
};

class recording_allocator {
public:
  recording_allocator()
  {
    EXPECT_EQ(mem_init_regular_allocator(&inner_), 0);
    record_ = {r_alloc, r_calloc, r_realloc, r_alloc_aligned, r_rm, r_mem_size, r_allocated_size, r_dump, this};
  }
  // Every block handed out must have come back.
  ~recording_allocator()
  {
    EXPECT_EQ(live(), 0u) << "blocks never released through the record";
    EXPECT_EQ(MEM_ALLOCATED_SIZE(&inner_), 0u) << "blocks left in the regular allocator behind it";
    mem_shutdown_regular_allocator(&inner_);
  }
  recording_allocator(const recording_allocator&) = delete;
  recording_allocator& operator=(const recording_allocator&) = delete;

  // The record to hand to the code under test.
  mem_allocator* record() { return &record_; }
  // The regular allocator behind it, for sizes and totals read past the record.
  mem_allocator* inner() { return &inner_; }

  // ---- What the record does -------------------------------------------------

  // The n-th request from now on (1: the next) is refused; 0 refuses none.
  // Every request counts, refused or not: alloc, calloc, realloc,
  // alloc_aligned and admit.
  void refuse_nth(size_t n) { refuse_in_ = n; }
  // While on, every request is refused.
  void refuse_all(bool on) { refuse_all_ = on; }
  // While on, new blocks from alloc and realloc start one byte past the
  // regular allocator's; a block keeps its offset when realloc moves it.
  // Blocks from calloc and alloc_aligned keep their alignment.
  void misalign(bool on) { misalign_ = on; }
  // A byte (0 to 255) written over the bytes asked of alloc and
  // alloc_aligned and those realloc adds, so that a zero-fill is seen to be
  // done by whoever promises it; -1 (the default) writes nothing.
  void fill_with(int byte) { fill_ = byte; }

  // Counts a request made outside the record (mutex_create through a seam,
  // say) in the same sequence as the record's own: records it under op and
  // tells whether to let it through.
  bool admit(const char* op) { return admit_request({op, 1, 0, 0, "", 0, false}); }

  // ---- What the record was asked --------------------------------------------

  std::vector<alloc_request> requests;  // in order, refused ones included
  std::vector<void*> released;          // the argument of every rm, NULL included
  size_t calls = 0;                     // calls of any of the eight operations

  // Forgets the requests, releases and calls recorded so far.
  void forget()
  {
    requests.clear();
    released.clear();
    calls = 0;
  }
  // Blocks handed out and not yet released.
  size_t live() const { return offsets_.size(); }
  // The latest block handed out, NULL before the first.
  void* last_block() const { return last_; }

private:
  static recording_allocator& of(const void* data)
  {
    return *static_cast<recording_allocator*>(const_cast<void*>(data));
  }
  static std::string site(const char* file) { return file ? file : ""; }

  // Records the request and tells whether it goes through.
  bool admit_request(alloc_request r)
  {
    r.refused = refuse_all_;
    if(refuse_in_ && --refuse_in_ == 0) r.refused = true;
    requests.push_back(std::move(r));
    return !requests.back().refused;
  }
  // The caller's view of a block of the regular allocator, remembered with its offset.
  void* hand_out(void* block, size_t offset)
  {
    if(!block) return nullptr;
    void* mem = static_cast<char*>(block) + offset;
    offsets_[mem] = offset;
    last_ = mem;
    return mem;
  }
  // The offset of a block this record handed out; false for any other pointer.
  bool offset_of(void* mem, size_t* offset)
  {
    const auto it = offsets_.find(mem);
    if(it == offsets_.end()) {
      ADD_FAILURE() << "a block this record never handed out (or already released): " << mem;
      return false;
    }
    *offset = it->second;
    return true;
  }
  void fill(void* mem, size_t from, size_t to)
  {
    if(fill_ >= 0 && mem && to > from) std::memset(static_cast<char*>(mem) + from, fill_, to - from);
  }

  static void* r_alloc(void* data, const size_t size, const char* file, const unsigned int line)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    if(!r.admit_request({"alloc", 1, size, 0, site(file), line, false})) return nullptr;
    const size_t offset = r.misalign_;
    if(size > SIZE_MAX - offset) return nullptr;
    void* mem = r.hand_out(r.inner_.alloc(r.inner_.data, size ? size + offset : 0, file, line), offset);
    r.fill(mem, 0, size);
    return mem;
  }
  static void* r_calloc(void* data, const size_t count, const size_t size, const char* file,
                        const unsigned int line)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    if(!r.admit_request({"calloc", count, size, 0, site(file), line, false})) return nullptr;
    return r.hand_out(r.inner_.calloc(r.inner_.data, count, size, file, line), 0);
  }
  static void* r_realloc(void* data, void* mem, const size_t size, const char* file, const unsigned int line)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    if(!r.admit_request({"realloc", 1, size, 0, site(file), line, false})) return nullptr;
    size_t offset = r.misalign_;
    if(mem && !r.offset_of(mem, &offset)) return nullptr;
    char* block = mem ? static_cast<char*>(mem) - offset : nullptr;
    const size_t old_size = mem ? MEM_SIZE(&r.inner_, block) - offset : 0;
    if(size > SIZE_MAX - offset) return nullptr;
    // Size 0 releases: the regular allocator must see 0, not the offset.
    void* moved = r.inner_.realloc(r.inner_.data, block, size ? size + offset : 0, file, line);
    if(!moved && size) return nullptr;  // the old block stays the caller's
    if(mem) r.offsets_.erase(mem);
    void* result = r.hand_out(moved, offset);
    r.fill(result, old_size, size);
    return result;
  }
  static void* r_alloc_aligned(void* data, const size_t size, const size_t alignment, const char* file,
                               const unsigned int line)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    if(!r.admit_request({"alloc_aligned", 1, size, alignment, site(file), line, false})) return nullptr;
    void* mem = r.hand_out(r.inner_.alloc_aligned(r.inner_.data, size, alignment, file, line), 0);
    r.fill(mem, 0, size);
    return mem;
  }
  static void r_rm(void* data, void* mem)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    r.released.push_back(mem);
    size_t offset = 0;
    if(!mem || !r.offset_of(mem, &offset)) return;
    r.offsets_.erase(mem);
    MEM_RM(&r.inner_, static_cast<char*>(mem) - offset);
  }
  static size_t r_mem_size(void* data, void* mem)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    size_t offset = 0;
    if(!mem || !r.offset_of(mem, &offset)) return 0;
    return MEM_SIZE(&r.inner_, static_cast<char*>(mem) - offset) - offset;
  }
  static size_t r_allocated_size(const void* data)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    return MEM_ALLOCATED_SIZE(&r.inner_);
  }
  static size_t r_dump(const void* data, char* buffer, const size_t len)
  {
    recording_allocator& r = of(data);
    ++r.calls;
    return MEM_DUMP(&r.inner_, buffer, len);
  }

  mem_allocator inner_{};
  mem_allocator record_{};
  size_t refuse_in_ = 0;
  bool refuse_all_ = false;
  bool misalign_ = false;
  int fill_ = -1;
  std::map<void*, size_t> offsets_;  // every live block handed out, with its offset into the regular block
  void* last_ = nullptr;
};

#endif // VESK_TESTS_RECORDING_ALLOCATOR_H
