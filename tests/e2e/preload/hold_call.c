// Holds the program at one call of the C library, counted across the whole
// process, so that an end-to-end test can act while the run stands at a known
// step (a file renamed into the archive, a CSV file being synced) instead of
// guessing when it gets there. Loaded with LD_PRELOAD; Linux only.
//
// Set by the environment (harness.Hold writes these):
//   FBF2CSV_HOLD_CALL   the call: open, openat, rename, renameat2, link,
//                       unlink, fdatasync, fsync, flock, ftruncate, read,
//                       write, close
//   FBF2CSV_HOLD_PATH   only calls whose path (either path argument, or the
//                       file of the descriptor) contains this text count
//   FBF2CSV_HOLD_FIRST  the number of the first counted call held (from 1)
//   FBF2CSV_HOLD_LAST   the number of the last one held (default: FIRST)
//   FBF2CSV_HOLD_AFTER  "1": hold once the call has returned, not before it
//   FBF2CSV_HOLD_WHOLE  "1": stop the whole process (SIGSTOP) at the call;
//                       otherwise only the calling thread waits
//   FBF2CSV_HOLD_DIR    the folder where each held call N leaves the file
//                       "reached-N" (holding the path) and, holding the
//                       thread, waits until a writer opens and closes the
//                       FIFO "release-N" that it made there
//   FBF2CSV_FAIL_CALL   a call (of the names above) that never reaches the
//                       system: every one fails with FBF2CSV_FAIL_ERRNO, as
//                       on a file system without it (renameat2 and EINVAL);
//                       it is counted and held like any other
//
// The library's own files are made with the system calls themselves, so they
// never pass through its own wrappers, nor count.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static atomic_long counted;

static int isHeldCall(const char* call) {
  const char* wanted = getenv("FBF2CSV_HOLD_CALL");
  return wanted != NULL && strcmp(wanted, call) == 0;
}

static long numberFrom(const char* name, long otherwise) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? strtol(text, NULL, 10) : otherwise;
}

static int pathMatches(const char* path) {
  const char* wanted = getenv("FBF2CSV_HOLD_PATH");
  return wanted == NULL || (path != NULL && strstr(path, wanted) != NULL);
}

static void descriptorPath(int descriptor, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const long length = syscall(SYS_readlinkat, AT_FDCWD, link, path, size - 1);
  path[length > 0 ? length : 0] = '\0';
}

static void writeMarker(const char* folder, long number, const char* path) {
  char temporary[4096];
  char marker[4096];
  snprintf(temporary, sizeof temporary, "%s/.reached-%ld", folder, number);
  snprintf(marker, sizeof marker, "%s/reached-%ld", folder, number);
  const int descriptor =
      (int)syscall(SYS_openat, AT_FDCWD, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return;
  syscall(SYS_write, descriptor, path, strlen(path));
  syscall(SYS_close, descriptor);
  // Whole at once: the test never reads half a marker.
  syscall(SYS_renameat, AT_FDCWD, temporary, AT_FDCWD, marker);
}

static void waitForRelease(const char* folder, long number) {
  char fifo[4096];
  snprintf(fifo, sizeof fifo, "%s/release-%ld", folder, number);
  const int descriptor = (int)syscall(SYS_openat, AT_FDCWD, fifo, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  char byte;
  while (syscall(SYS_read, descriptor, &byte, 1) > 0) {
  }
  syscall(SYS_close, descriptor);
}

static void holdAt(const char* path) {
  const long number = atomic_fetch_add(&counted, 1) + 1;
  const long first = numberFrom("FBF2CSV_HOLD_FIRST", 1);
  const long last = numberFrom("FBF2CSV_HOLD_LAST", first);
  const char* folder = getenv("FBF2CSV_HOLD_DIR");
  if (folder == NULL || number < first || number > last) return;
  const int whole = numberFrom("FBF2CSV_HOLD_WHOLE", 0) == 1;
  if (!whole) {
    char fifo[4096];
    snprintf(fifo, sizeof fifo, "%s/release-%ld", folder, number);
    syscall(SYS_mknodat, AT_FDCWD, fifo, S_IFIFO | 0600, 0);
  }
  writeMarker(folder, number, path != NULL ? path : "");
  if (whole) {
    // Sent to this thread, the stop takes it here, on its way out of this
    // call: sent to the process, another thread might take it and let this
    // one make its call first.
    syscall(SYS_tgkill, syscall(SYS_getpid), syscall(SYS_gettid), SIGSTOP);
  } else {
    waitForRelease(folder, number);
  }
}

// The caller's errno is the call's own, whatever the holding did.
static void holdHere(const char* path) {
  const int callerErrno = errno;
  holdAt(path);
  errno = callerErrno;
}

// Counts and perhaps holds a call on a path (or two: either may match)
// before or after it, by the setting FBF2CSV_HOLD_AFTER.
static void atPaths(const char* call, const char* path, const char* other, int after) {
  if (!isHeldCall(call) || (numberFrom("FBF2CSV_HOLD_AFTER", 0) == 1) != after) return;
  if (pathMatches(path) || (other != NULL && pathMatches(other))) holdHere(path);
}

// Whether the call fails without being made; then errno is set for it.
static int failsHere(const char* call) {
  const char* failing = getenv("FBF2CSV_FAIL_CALL");
  if (failing == NULL || strcmp(failing, call) != 0) return 0;
  errno = (int)numberFrom("FBF2CSV_FAIL_ERRNO", EINVAL);
  return 1;
}

static void atPath(const char* call, const char* path, int after) {
  atPaths(call, path, NULL, after);
}

static void atDescriptor(const char* call, int descriptor, int after) {
  if (!isHeldCall(call) || (numberFrom("FBF2CSV_HOLD_AFTER", 0) == 1) != after) return;
  char path[4096];
  descriptorPath(descriptor, path, sizeof path);
  if (pathMatches(path)) holdHere(path);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  atPath("open", path, 0);
  const int result = NEXT(open)(path, flags, mode);
  atPath("open", path, 1);
  return result;
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  atPath("open", path, 0);
  const int result = NEXT(open64)(path, flags, mode);
  atPath("open", path, 1);
  return result;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  atPath("openat", path, 0);
  const int result = NEXT(openat)(folder, path, flags, mode);
  atPath("openat", path, 1);
  return result;
}

#define PATH_CALL(name, parameters, arguments, path, other)          \
  int name parameters {                                              \
    atPaths(#name, path, other, 0);                                  \
    const int result = failsHere(#name) ? -1 : NEXT(name) arguments; \
    atPaths(#name, path, other, 1);                                  \
    return result;                                                   \
  }

PATH_CALL(rename, (const char* from, const char* to), (from, to), from, to)
PATH_CALL(renameat2,
          (int fromFolder, const char* from, int toFolder, const char* to, unsigned flags),
          (fromFolder, from, toFolder, to, flags), from, to)
PATH_CALL(link, (const char* from, const char* to), (from, to), from, to)
PATH_CALL(unlink, (const char* path), (path), path, NULL)

#define DESCRIPTOR_CALL(type, name, parameters, arguments) \
  type name parameters {                                   \
    atDescriptor(#name, descriptor, 0);                    \
    const type result = NEXT(name) arguments;              \
    atDescriptor(#name, descriptor, 1);                    \
    return result;                                         \
  }

DESCRIPTOR_CALL(int, fdatasync, (int descriptor), (descriptor))
DESCRIPTOR_CALL(int, fsync, (int descriptor), (descriptor))
DESCRIPTOR_CALL(int, flock, (int descriptor, int operation), (descriptor, operation))
DESCRIPTOR_CALL(int, ftruncate, (int descriptor, off_t length), (descriptor, length))
DESCRIPTOR_CALL(ssize_t, read, (int descriptor, void* into, size_t size), (descriptor, into, size))
DESCRIPTOR_CALL(ssize_t, write, (int descriptor, const void* bytes, size_t size),
                (descriptor, bytes, size))

int close(int descriptor) {
  // The path is gone once the descriptor is: it is read before the call.
  char path[4096];
  const int counts = isHeldCall("close");
  if (counts) descriptorPath(descriptor, path, sizeof path);
  const int after = numberFrom("FBF2CSV_HOLD_AFTER", 0) == 1;
  if (counts && !after && pathMatches(path)) holdHere(path);
  const int result = NEXT(close)(descriptor);
  if (counts && after && pathMatches(path)) holdHere(path);
  return result;
}
