// A seam on mutex_create for test programs, to fail it on demand.
//
// Link tests/support/mutex_seam.cpp into a test program: its mutex_create
// interposes on libvesk's own (libvesk reaches it through its PLT) and
// forwards to the real one unless the gate says no.
#ifndef VESK_TESTS_MUTEX_SEAM_H
#define VESK_TESTS_MUTEX_SEAM_H

namespace mutex_seam {

// Asked before each mutex_create: false makes that call return NULL without
// creating anything. NULL (the default) lets every call through.
using gate_fn = bool (*)();
void set_gate(gate_fn gate);

// How many times mutex_create was called, refused or not.
int calls();

} // namespace mutex_seam

#endif // VESK_TESTS_MUTEX_SEAM_H
