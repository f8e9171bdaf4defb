//===- model/SqliteMemory.h - The allocator SQLite uses in our processes ---===//
//
// SQLite makes over a thousand small allocations when it reads a store's
// schema, most of them never freed before the process ends. The C library's
// allocator takes about two hundred instructions for each; this one hands
// out small blocks from chunks and keeps freed ones by size for reuse, which
// takes a tenth of that. Blocks above kLargest go to the C library.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>

namespace Model::SqliteMemory {

/// The largest block served from chunks; larger ones are the C library's.
constexpr std::size_t kLargest = 1024;

/// SQLite's allocation calls (sqlite3_mem_methods): a block of at least
/// \p size bytes, aligned to 8, or null when memory is exhausted.
void* Allocate(int size);
/// Frees a block of Allocate or Resize (null is ignored).
void Free(void* block);
/// The block \p block resized to at least \p size bytes, its content kept up
/// to the smaller of the two sizes; null (and \p block untouched) when memory
/// is exhausted.
void* Resize(void* block, int size);
/// The usable size of a block.
int Size(void* block);
/// The size Allocate gives a request of \p size bytes.
int Roundup(int size);

/// Makes SQLite use these calls. Only possible before SQLite's first use in
/// the process; returns false (and SQLite keeps its own allocator) after it,
/// or in sanitized builds, where the sanitizer's allocator must see every
/// block.
bool Install();

} // namespace Model::SqliteMemory
