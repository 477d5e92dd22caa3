// Replaces the global operator new and delete of a test binary by the binary's own Allocate(n)
// (which throws std::bad_alloc) and Free(p), declared before this header. Include it in one source
// of the binary only.
#pragma once

#include <cstddef>
#include <new>

void *operator new(std::size_t n) { return Allocate(n); }
void *operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void *p) noexcept { Free(p); }
void operator delete[](void *p) noexcept { Free(p); }
void operator delete(void *p, std::size_t) noexcept { Free(p); }
void operator delete[](void *p, std::size_t) noexcept { Free(p); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    try {
        return Allocate(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p, const std::nothrow_t &) noexcept { Free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { Free(p); }
