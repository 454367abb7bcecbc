/* Every public header read by a C11 compiler, and each module called from C. */
#include <vesk/vesk.h>
#include <vesk/mem_allocator.h>
#include <vesk/stretchy_array.h>
#include <vesk/mutex.h>
#include "brix.h"

#include <stdio.h>

static int failures = 0;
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
  const size_t before = mem_allocated_size();
  CHECK(mem_init_regular_allocator(&allocator) == 0);
  p = MEM_ALLOC(&allocator, 10);
  CHECK(p != NULL);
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
  sa_clear(a);
  CHECK(sa_size(a) == 0);
  sa_release(a);
}

static void mutexes(void)
{
  struct mutex* m = mutex_create();
  CHECK(m != NULL);
  mutex_lock(m);
  mutex_unlock(m);
  mutex_destroy(m);
}

static void geometry(void)
{
  brix_geom_T a = BRIX_GEOM_NULL;
  brix_geom_T b = BRIX_GEOM_NULL;
  sa_push(b, 3);
  sa_push(b, 1);
  CHECK(brix_concat(&a, b) == 0);
  CHECK(sa_size(a) == 2 && a[0] == 3 && a[1] == 1);
  brix_geom_release(a);
  brix_geom_release(b);
  /* The model is closed: refused without reaching gmsh. */
  CHECK(brix_synchronize() == 1);
}

int main(void)
{
  memory();
  arrays();
  mutexes();
  geometry();
  if(failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
