// Thread-local objects are destroyed before the storage they live in is freed.
//
// mingw-w64's g++ keeps thread-local variables in per-thread blocks that libgcc allocates and frees from
// the destructor of a winpthreads key of its own; libstdc++ runs the destructors of thread-local objects
// from the destructor of another key. winpthreads runs key destructors in the order the keys were made,
// and libgcc's key is made at the first thread-local access, which comes before the first destructor is
// registered. So, left alone, every thread-local object with a destructor (a std::string, a
// std::unique_ptr) is destroyed after its block went back to the heap: when another thread has taken that
// block again meanwhile, the destructor frees a pointer it never owned and the process crashes at a
// thread's end. Registering one destructor before any other code runs makes libstdc++'s key the first.
//
// Linked into each program directly (a library member with nothing else in it would be left out).
// Calls: __cxa_thread_atexit (libstdc++).

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso_handle);

namespace {

void nothing(void*) {}
int anchor;

// 101: before every static constructor of the program and its libraries (lower numbers are the
// compiler's own).
__attribute__((constructor(101))) void make_destructor_key_first() {
    (void)__cxa_thread_atexit(nothing, &anchor, nullptr);
}

}  // namespace
