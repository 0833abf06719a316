// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The allocation functions of a test program, so that an allocation can be made to fail as on
// a machine that has run out of memory; otherwise they are malloc and free. They replace the
// standard ones for the whole program: include this header in one source file of it only.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// While above 0, every allocation of at least this many bytes fails.
inline std::atomic<std::size_t> failAllocationsFrom{0};

// Makes allocations of at least from bytes fail while it lives.
class AllocationsFail
{
public:
    explicit AllocationsFail(std::size_t from) { failAllocationsFrom = from; }
    ~AllocationsFail() { failAllocationsFrom = 0; }
    AllocationsFail(const AllocationsFail&) = delete;
    AllocationsFail& operator=(const AllocationsFail&) = delete;
};

namespace FailingAllocations {

inline void* Allocate(std::size_t size)
{
    const std::size_t from = failAllocationsFrom.load(std::memory_order_relaxed);
    if (from != 0 && size >= from) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

inline void* AllocateOrNull(std::size_t size) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace FailingAllocations

void* operator new(std::size_t size)
{
    return FailingAllocations::Allocate(size);
}
void* operator new[](std::size_t size)
{
    return FailingAllocations::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return FailingAllocations::AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return FailingAllocations::AllocateOrNull(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
