// compiler.h - hints to the compiler, empty where it does not know them.
#ifndef VFS_PLATFORM_COMPILER_H_
#define VFS_PLATFORM_COMPILER_H_

// Keeps a function that the common case never reaches out of its caller, so that the caller's
// common case saves no registers and sets up no frame for it.
#if defined(__GNUC__)
#define VFS_OUT_OF_LINE __attribute__((noinline, cold))
#else
#define VFS_OUT_OF_LINE
#endif

// Puts a small function that sits on a per-byte path into each of its callers, also where it has
// more than one (a compiler left alone stops inlining it there).
#if defined(__GNUC__)
#define VFS_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VFS_ALWAYS_INLINE inline
#endif

#endif  // VFS_PLATFORM_COMPILER_H_
