// Clang's thread-safety attributes: which lock guards a field, which locks a function needs,
// takes or gives back. Clang's -Wthread-safety checks them (scripts/check_thread_safety.sh);
// under other compilers they expand to nothing.
#pragma once

#if defined(__clang__)
#define SN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SN_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (the argument names the kind, as in "mutex").
#define CAPABILITY(x) SN_THREAD_ANNOTATION(capability(x))
// An object whose lifetime holds a lock: a scoped lock.
#define SCOPED_CAPABILITY SN_THREAD_ANNOTATION(scoped_lockable)

// Data read and written only while holding the named lock.
#define GUARDED_BY(x) SN_THREAD_ANNOTATION(guarded_by(x))
// A pointer whose target is read and written only while holding the named lock.
#define PT_GUARDED_BY(x) SN_THREAD_ANNOTATION(pt_guarded_by(x))

// Lock order: this lock is taken before / after the named ones.
#define ACQUIRED_BEFORE(...) SN_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) SN_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// The caller holds the named locks (exclusively or shared) on entry and on exit.
#define REQUIRES(...) SN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) SN_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

// The function takes / gives back the named locks (the object itself when none is named).
#define ACQUIRE(...) SN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) SN_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) SN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) SN_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// Takes the lock when it returns the given value.
#define TRY_ACQUIRE(...) SN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// The caller must not hold the named locks (the function takes them itself).
#define EXCLUDES(...) SN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Tells the analysis the lock is held from here on (checked at run time, if at all, by the callee).
#define ASSERT_CAPABILITY(x) SN_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the named lock.
#define RETURN_CAPABILITY(x) SN_THREAD_ANNOTATION(lock_returned(x))

// Turns the analysis off for one function whose locking it cannot follow; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS SN_THREAD_ANNOTATION(no_thread_safety_analysis)
