// The allocation functions of every module library, built into each library
// (never into programs that link the framework).
//
// A module library carries its own copy of the C++ runtime. That runtime's
// nothrow operator new is built on the throwing one, and throwing pulls in the
// exception machinery, whose emergency pool is allocated when the library is
// loaded and never released: every load and unload of the library by a host
// leaked it. The framework allocates only with new (std::nothrow), so
// replacing the nothrow forms keeps the throwing path, and with it the pool,
// out of the library. The matching deletes are replaced as well, so that
// whatever the library allocates it releases with the same allocator, even
// when a sanitizer's runtime provides the program's own operator delete.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}

void operator delete(void* storage) noexcept { std::free(storage); }
void operator delete[](void* storage) noexcept { std::free(storage); }
void operator delete(void* storage, std::size_t) noexcept { std::free(storage); }
void operator delete[](void* storage, std::size_t) noexcept { std::free(storage); }
void operator delete(void* storage, const std::nothrow_t&) noexcept { std::free(storage); }
void operator delete[](void* storage, const std::nothrow_t&) noexcept { std::free(storage); }
