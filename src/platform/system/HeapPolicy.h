#pragma once

// How the process's allocator treats large buffers, set once at the start of main.
//
// By default glibc raises the size from which it maps a buffer on its own each time such a buffer
// is freed (up to 32 MB), and keeps up to twice that free at the top of each thread's heap: after
// a large copy, the tens of megabytes of pieces its worker threads made and freed (transfer parts,
// coded strips, converted rows) stay resident. A fixed size keeps every buffer from
// largeBufferBytes on mapped on its own, so that freeing it gives it back to the system at once.
class HeapPolicy {
public:
    static constexpr int largeBufferBytes = 1024 * 1024;
    // Call before any other thread starts.
    static void apply();
};
