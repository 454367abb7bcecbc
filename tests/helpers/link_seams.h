// Seams on libvesk's own calls to its public functions, to fail them on
// demand in a test program.
//
// Link the seam's source (tests/helpers/mutex_seam.cpp for mutex_create,
// tests/helpers/mem_alloc_seam.cpp for mem_alloc) into a test program: the
// function it defines interposes on libvesk's own (libvesk reaches it
// through its PLT) and forwards to the real one unless the gate says no.
#ifndef VESK_TESTS_LINK_SEAMS_H
#define VESK_TESTS_LINK_SEAMS_H

#include <atomic>
#include <cstddef>

class link_seam {
public:
  // Asked before each call: false makes that call fail (return NULL)
  // without reaching libvesk. NULL (the default) lets every call through.
  using gate_fn = bool (*)();
  void set_gate(gate_fn gate) { gate_.store(gate); }

  // How many times the function was called, refused or not.
  int calls() const { return calls_.load(); }
  // The size argument of the latest call (0 for a function without one).
  size_t last_size() const { return last_size_.load(); }

  // Counts one call and tells whether the gate lets it through; for the
  // interposed function only.
  bool pass(size_t size = 0)
  {
    calls_.fetch_add(1);
    last_size_.store(size);
    const gate_fn gate = gate_.load();
    return !gate || gate();
  }

private:
  std::atomic<gate_fn> gate_{nullptr};
  std::atomic<int> calls_{0};
  std::atomic<size_t> last_size_{0};
};

// Defined by tests/helpers/mutex_seam.cpp.
extern link_seam mutex_seam;
// Defined by tests/helpers/mem_alloc_seam.cpp.
extern link_seam mem_alloc_seam;

#endif // VESK_TESTS_LINK_SEAMS_H
