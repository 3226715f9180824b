// Preloaded into the test programs of a ThreadSanitizer build (tools/tsan.sh): hands clone() to
// the C library directly.
//
// QProcess starts each child with clone() sharing the parent's memory until the child execs
// (vfork semantics). GCC 12's ThreadSanitizer takes every clone() for a fork and does a forked
// child's bookkeeping in the child, which here shares the parent's memory: the parent then forgets
// the locks its threads held, reports races on data every side reads and writes only under a lock,
// and at its next new thread dies with "starting new threads after multi-threaded fork is not
// supported". The child only sets up its descriptors and execs, so nothing is lost by keeping it
// out of the sanitizer's sight.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>

typedef int (*CloneFunction)(int (*)(void*), void*, int, void*, ...);

int clone(int (*run)(void*), void* stack, int flags, void* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    void* parentTid = va_arg(rest, void*);
    void* tls = va_arg(rest, void*);
    void* childTid = va_arg(rest, void*);
    va_end(rest);
    static CloneFunction libcClone;
    if (libcClone == NULL) {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        libcClone = libc != NULL ? (CloneFunction)dlsym(libc, "clone") : NULL;
    }
    if (libcClone == NULL) {
        return -1;
    }
    return libcClone(run, stack, flags, argument, parentTid, tls, childTid);
}
