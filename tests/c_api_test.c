/* Every public header read by a C11 compiler, and each module called from C. */
#include <vesk/vesk.h>
#include <vesk/mem_allocator.h>
#include <vesk/stretchy_array.h>
#include <vesk/mutex.h>
#include <vesk/condition.h>
#include <vesk/mem_lifo_allocator.h>
#include <vesk/mem_proxy_allocator.h>
#include <vesk/clock_time.h>
#include <vesk/str.h>
#include "brix.h"

#include <stdio.h>
#include <time.h> /* next to struct time: the function time() and the record coexist */
#include <string.h>

/* Each failed CHECK adds one here instead of stopping, so a run reports every failed check and
   main can turn any count above zero into exit status 1. */
static int failures = 0;
/* Wrapped in do/while(0) so the macro acts as a single statement, even after an unbraced if; #Cond
   prints the failed condition as written. */
#define CHECK(Cond)                                                        \
  do {                                                                     \
    if(!(Cond)) {                                                          \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #Cond); \
      ++failures;                                                          \
    }                                                                      \
  } while(0)

static void memory(void)
{
  struct mem_allocator allocator;
  void* p;
  /* Global tally taken first, so the last check shows that both the regular allocator and the
     default allocator gave back everything they handed out. */
  const size_t before = mem_allocated_size();
  CHECK(mem_init_regular_allocator(&allocator) == 0);
  p = MEM_ALLOC(&allocator, 10);
  CHECK(p != NULL);
  /* With exactly one block live, the allocator's tally must equal that block's size as mem_size
     reports it. */
  CHECK(MEM_ALLOCATED_SIZE(&allocator) == mem_size(p));
  MEM_RM(&allocator, p);
  mem_shutdown_regular_allocator(&allocator);
  p = MEM_ALLOC(&mem_default_allocator, 10);
  CHECK(p != NULL);
  MEM_RM(&mem_default_allocator, p);
  CHECK(mem_allocated_size() == before);
}

static void arrays(void)
{
  int* a = NULL;
  int i;
  for(i = 0; i < 100; ++i) sa_push(a, i);
  CHECK(sa_size(a) == 100);
  CHECK(a[99] == 99);
  /* sa_clear only empties the array, so sa_release is still needed afterwards. */
  sa_clear(a);
  CHECK(sa_size(a) == 0);
  sa_release(a);
}

static void strings(void)
{
  struct str s;
  str_init(NULL, &s);
  CHECK(str_set(&s, "a prefix longer than 15") == 0 && str_append_char(&s, '_') == 0);
  CHECK(str_append(&s, "0.stl") == 0 && strcmp(str_get(&s), "a prefix longer than 15_0.stl") == 0);
  str_release(&s);
  /* After release, str_get must return NULL. */
  CHECK(str_get(&s) == NULL);
}

static void clocks(void)
{
  /* a is 1.2 s and b is 0.5 s, each as seconds plus nanoseconds. */
  struct time a = {1, 200000000}, b = {0, 500000000}, d;
  char text[8];
  size_t len = 0;
  /* time_current returns its argument; the seconds may trail time(NULL) by at most 5. */
  CHECK(time_current(&d) == &d && d.sec >= (int64_t)time(NULL) - 5);
  /* In place, a becomes 1.2 s - 0.5 s = 0.7 s. */
  CHECK(time_sub(&a, &a, &b) == &a && a.sec == 0 && a.nsec == 700000000);
  CHECK(time_add(&d, &a, &b) == &d && time_val(&d, TIME_MSEC) == 1200);
  /* d is 0.7 s + 0.5 s = 1.2 s, so the full text "1 sec 200 msecs" has 15 bytes; the 8-byte buffer
     keeps "1 sec 2", while len still reports 15. */
  time_dump(&d, TIME_SEC | TIME_MSEC, &len, text, sizeof text);
  CHECK(len == 15 && strcmp(text, "1 sec 2") == 0);
}

static void mutexes(void)
{
  /* Create, lock, unlock and destroy once each, only to show that the module links and runs from
     C. */
  struct mutex* m = mutex_create();
  CHECK(m != NULL);
  mutex_lock(m);
  mutex_unlock(m);
  mutex_destroy(m);
}

static void conditions(void)
{
  struct cond* c = cond_create();
  CHECK(c != NULL);
  cond_signal(c);
  cond_broadcast(c);
  cond_destroy(c);
}

static void lifo(void)
{
  struct mem_allocator allocator;
  char text[32];
  void* p;
  CHECK(mem_init_lifo_allocator(&allocator, &mem_default_allocator, 256) == 0);
  p = MEM_ALLOC_ALIGNED(&allocator, 10, 64);
  /* A 10-byte request at 64-byte alignment must come back aligned, with a reported size of 16. */
  CHECK(p != NULL && (size_t)p % 64 == 0 && MEM_SIZE(&allocator, p) == 16);
  MEM_RM(&allocator, p);
  /* MEM_DUMP returns the text's length: "0 bytes allocated." is 18 bytes. */
  CHECK(MEM_DUMP(&allocator, text, sizeof text) == 18 && strcmp(text, "0 bytes allocated.") == 0);
  mem_shutdown_lifo_allocator(&allocator);
  /* Shutdown must leave data NULL. */
  CHECK(allocator.data == NULL);
}

static void proxy(void)
{
  struct mem_allocator allocator;
  char text[128];
  void* p;
  CHECK(mem_init_proxy_allocator(&allocator, &mem_default_allocator) == 0);
  /* Called through the function pointer with a file name and line, so that the dump below can name
     "c.c:4". */
  p = allocator.alloc(allocator.data, 10, "c.c", 4);
  CHECK(p != NULL && MEM_ALLOCATED_SIZE(&allocator) == MEM_SIZE(&allocator, p));
  CHECK(MEM_DUMP(&allocator, text, sizeof text) > 0 && strstr(text, " bytes allocated at c.c:4.") != NULL);
  MEM_RM(&allocator, p);
  CHECK(MEM_ALLOCATED_SIZE(&allocator) == 0);
  mem_shutdown_proxy_allocator(&allocator);
  CHECK(allocator.data == NULL);
}

static void geometry(void)
{
  brix_geom_T a = BRIX_GEOM_NULL;
  brix_geom_T b = BRIX_GEOM_NULL;
  sa_push(b, 3);
  sa_push(b, 1);
  /* Appends b's pair to the empty a; b keeps its own storage, so both handles are released. */
  CHECK(brix_concat(&a, b) == 0);
  CHECK(sa_size(a) == 2 && a[0] == 3 && a[1] == 1);
  brix_geom_release(a);
  brix_geom_release(b);
  /* The model is closed: refused without reaching gmsh. */
  CHECK(brix_synchronize() == 1);
  CHECK(brix_conformal_mesh_handles(NULL, 0) == 1);
  {
    /* Filled beforehand, so a call that leaves the buffer untouched fails the empty-string check. */
    char text[4] = "abc";
    CHECK(brix_gmsh_last_error(text, sizeof text) == 0 && text[0] == '\0');
  }
  {
    const double corner[3] = {0, 0, 0};
    const double extents[3] = {1, 1, 1};
    brix_geom_T c = BRIX_GEOM_NULL;
    /* A refused call must leave the output handle null. */
    CHECK(brix_addbox(corner, extents, &c) == 1 && c == BRIX_GEOM_NULL);
    CHECK(brix_fuse(c, c, &c, 0) == 1 && brix_translate(c, extents) == 1);
  }
  {
    /* The wider vocabulary from C: each refuses a closed model with 1. */
    const double origin[3] = {0, 0, 0}, up[3] = {0, 0, 1}, ones[3] = {1, 1, 1};
    /* Four corners of a unit square in the plane y = 0, three coordinates each. */
    const double square[12] = {1, 0, 0, 2, 0, 0, 2, 0, 1, 1, 0, 1};
    /* measure starts at -1 so that a refused call which still wrote to it is caught. */
    double measure = -1, box[6], centre[3];
    brix_geom_T d = BRIX_GEOM_NULL, e = BRIX_GEOM_NULL;
    /* e holds the pair 3, 1, the layout the random STL test uses for a volume. */
    sa_push(e, 3);
    sa_push(e, 1);
    CHECK(brix_addcone(origin, up, 1, 0.5, &d) == 1 && brix_addtorus(origin, up, 2, 0.5, &d) == 1);
    CHECK(brix_addwedge(origin, up, 0, &d) == 1 && brix_addprism(square, 4, up, &d) == 1);
    CHECK(brix_addrevolution(square, 4, origin, up, 1, &d) == 1 && d == BRIX_GEOM_NULL);
    CHECK(brix_common(e, e, &d, 0) == 1 && brix_copy(e, &d) == 1 && d == BRIX_GEOM_NULL);
    CHECK(brix_mirror(e, origin, up) == 1 && brix_scale(e, origin, ones) == 1);
    CHECK(brix_measure(e, &measure) == 1 && measure == -1);
    CHECK(brix_bounding_box(e, box) == 1 && brix_center_of_mass(e, centre) == 1);
    CHECK(brix_import("part.step", &d) == 1 && d == BRIX_GEOM_NULL);
    brix_geom_release(e);
  }
}

/* Every group runs even after a failure; the exit status is 1 when any check failed. */
int main(void)
{
  memory();
  arrays();
  strings();
  mutexes();
  conditions();
  lifo();
  proxy();
  clocks();
  geometry();
  if(failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
