// The web build's one processor: what the worker pools ask of the C library, which Emscripten's lacks.
#include <sched.h>

#include <cstring>

extern "C" {

int sched_getaffinity(pid_t, size_t size, cpu_set_t* set) {
    if (!set || size == 0) return -1;
    std::memset(set, 0, size);
    reinterpret_cast<unsigned char*>(set)[0] = 1;
    return 0;
}

int __sched_cpucount(size_t size, const cpu_set_t* set) {
    int n = 0;
    for (size_t i = 0; i < size; ++i)
        n += __builtin_popcount(reinterpret_cast<const unsigned char*>(set)[i]);
    return n;
}

} // extern "C"
