/* The few system calls and runtime helpers that the C and C++ runtime still reach, defined
 * inside the module so the linker does not turn them into imports (the module must run with an
 * empty import object). There is no console, file, clock or environment in the engine module:
 * writes vanish, reads and seeks fail, the clock stays at zero, the environment is empty, and an
 * exit traps. */
#include <stddef.h>
#include <stdint.h>

/* Error numbers as WASI and emscripten's libc count them (errno.h would bring declarations of
 * these functions with other parameter types). */
enum { WASI_SUCCESS = 0, WASI_EBADF = 8, WASI_ENOENT = 44 };

struct wasi_iovec {
  const uint8_t* buf;
  size_t len;
};

/* Standard output and error (abort messages of the C++ runtime): accepted and dropped. */
uint16_t __wasi_fd_write(uint32_t fd, const struct wasi_iovec* iovs, size_t n, size_t* written) {
  (void)fd;
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += iovs[i].len;
  *written = total;
  return WASI_SUCCESS;
}

uint16_t __wasi_fd_read(uint32_t fd, const struct wasi_iovec* iovs, size_t n, size_t* nread) {
  (void)fd;
  (void)iovs;
  (void)n;
  *nread = 0;
  return WASI_EBADF;
}

uint16_t __wasi_fd_close(uint32_t fd) {
  (void)fd;
  return WASI_EBADF;
}

uint16_t __wasi_fd_seek(uint32_t fd, int64_t offset, uint8_t whence, uint64_t* pos) {
  (void)fd;
  (void)offset;
  (void)whence;
  *pos = 0;
  return WASI_EBADF;
}

/* A clock that never moves keeps results reproducible; nothing in the engine waits on time. */
uint16_t __wasi_clock_time_get(uint32_t id, uint64_t precision, uint64_t* time) {
  (void)id;
  (void)precision;
  *time = 0;
  return WASI_SUCCESS;
}

uint16_t __wasi_environ_sizes_get(size_t* count, size_t* size) {
  *count = 0;
  *size = 0;
  return WASI_SUCCESS;
}

uint16_t __wasi_environ_get(uint8_t** environ, uint8_t* buf) {
  (void)environ;
  (void)buf;
  return WASI_SUCCESS;
}

uint16_t __wasi_args_sizes_get(size_t* count, size_t* size) {
  *count = 0;
  *size = 0;
  return WASI_SUCCESS;
}

uint16_t __wasi_args_get(uint8_t** argv, uint8_t* buf) {
  (void)argv;
  (void)buf;
  return WASI_SUCCESS;
}

/* abort() and exit() end here: stop with a trap, which the caller sees as a RuntimeError. */
_Noreturn void __wasi_proc_exit(uint32_t code) {
  (void)code;
  __builtin_trap();
}

/* ICU looks for data and time-zone files on disk; there are none. */
int32_t __syscall_stat64(intptr_t path, intptr_t buf) {
  (void)path;
  (void)buf;
  return -WASI_ENOENT;
}

/* The rest of libc's stat family: the module is linked without binaryen's optimiser, which is
 * what used to drop the code reaching them. */
int32_t __syscall_lstat64(intptr_t path, intptr_t buf) {
  (void)path;
  (void)buf;
  return -WASI_ENOENT;
}

int32_t __syscall_fstatat64(int32_t dirfd, intptr_t path, intptr_t buf, int32_t flags) {
  (void)dirfd;
  (void)path;
  (void)buf;
  (void)flags;
  return -WASI_ENOENT;
}

int32_t __syscall_fstat64(int32_t fd, intptr_t buf) {
  (void)fd;
  (void)buf;
  return -WASI_EBADF;
}

/* Called after memory.grow so a JavaScript runtime can refresh its views; there is none. */
void emscripten_notify_memory_growth(size_t memory_index) { (void)memory_index; }

/* setjmp/longjmp (libpng, libjpeg, libtiff, cairo) hand a second return value through this slot;
 * emscripten keeps it in JavaScript, which the module does not have. */
static int32_t temp_ret0;

int32_t getTempRet0(void) { return temp_ret0; }

void setTempRet0(int32_t value) { temp_ret0 = value; }
