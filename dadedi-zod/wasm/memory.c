/* The module's memory primitives. The C library of the toolchain copies and fills memory with
 * loops of 4-byte loads and stores (about a fifth of a layout's time went to its memcpy);
 * compiled with bulk memory, these are the engine's own memory.copy and memory.fill
 * instructions. Defined here, they take the library's place at link time. */
#include <malloc.h>
#include <stddef.h>

void* memcpy(void* restrict dest, const void* restrict src, size_t n) {
  __builtin_memcpy(dest, src, n);
  return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
  __builtin_memmove(dest, src, n);
  return dest;
}

void* memset(void* dest, int c, size_t n) {
  __builtin_memset(dest, c, n);
  return dest;
}

/* The allocator asks for more memory in steps of at least this many bytes: the standalone runtime
 * grows the linear memory by exactly what is asked, and each growth costs the web view far more
 * than the pages it adds (a long document's layout grew it thousands of times in 64 KB steps). */
__attribute__((constructor)) static void grow_in_large_steps(void) { mallopt(M_GRANULARITY, 8 << 20); }
