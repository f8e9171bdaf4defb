//===- model/SqliteMemory.cpp - The allocator SQLite uses in our processes -===//
#include "model/SqliteMemory.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Model::SqliteMemory {

namespace {

// Each block follows a header of 8 bytes that holds its usable size: a
// multiple of 8, at most kLargest for a block of a chunk; a larger one was
// allocated by malloc, header included.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kGrain = 8;
constexpr std::size_t kChunk = std::size_t{64} * 1024;
constexpr std::size_t kClasses = kLargest / kGrain + 1;

/// A freed block of a chunk, waiting for reuse by a request of its size.
struct FreeBlock {
  FreeBlock* next; ///< The next free block of the same size.
};

struct Pool {
  FreeBlock* free[kClasses] = {}; ///< Free blocks by size / kGrain.
  char* next = nullptr;           ///< Unused space of the current chunk.
  std::size_t left = 0;           ///< Bytes left at next.
  std::atomic_flag busy;          ///< Held while a thread changes the pool.
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

/// SQLite's calls may come from any thread; they never wait long for this.
class Hold {
public:
  explicit Hold(Pool& pool) : pool_(pool) {
    while (pool_.busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Hold() { pool_.busy.clear(std::memory_order_release); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

private:
  Pool& pool_;
};

std::size_t& HeaderOf(void* block) {
  return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeader);
}

std::size_t Rounded(int size) {
  std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 1;
  return (bytes + kGrain - 1) & ~(kGrain - 1);
}

} // namespace

int Roundup(int size) {
  return static_cast<int>(Rounded(size));
}

int Size(void* block) {
  return block ? static_cast<int>(HeaderOf(block)) : 0;
}

void* Allocate(int size) {
  const std::size_t bytes = Rounded(size);
  char* start = nullptr;
  if (bytes > kLargest) {
    start = static_cast<char*>(std::malloc(bytes + kHeader));
  } else {
    Pool& pool = ThePool();
    Hold hold(pool);
    FreeBlock*& head = pool.free[bytes / kGrain];
    if (head) {
      char* block = reinterpret_cast<char*>(head);
      head = head->next;
      return block;
    }
    if (pool.left < bytes + kHeader) {
      // What is left of the old chunk stays unused: at most kLargest bytes.
      pool.next = static_cast<char*>(std::malloc(kChunk));
      if (!pool.next) {
        pool.left = 0;
        return nullptr;
      }
      pool.left = kChunk;
    }
    start = pool.next;
    pool.next += bytes + kHeader;
    pool.left -= bytes + kHeader;
  }
  if (!start)
    return nullptr;
  void* block = start + kHeader;
  HeaderOf(block) = bytes;
  return block;
}

void Free(void* block) {
  if (!block)
    return;
  const std::size_t bytes = HeaderOf(block);
  if (bytes > kLargest) {
    std::free(static_cast<char*>(block) - kHeader);
    return;
  }
  Pool& pool = ThePool();
  Hold hold(pool);
  FreeBlock*& head = pool.free[bytes / kGrain];
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = head;
  head = freed;
}

void* Resize(void* block, int size) {
  if (!block)
    return Allocate(size);
  const std::size_t have = HeaderOf(block);
  const std::size_t bytes = Rounded(size);
  if (bytes <= have && (have <= kLargest || bytes > kLargest))
    return block;
  if (have > kLargest && bytes > kLargest) {
    void* start = std::realloc(static_cast<char*>(block) - kHeader, bytes + kHeader);
    if (!start)
      return nullptr;
    void* moved = static_cast<char*>(start) + kHeader;
    HeaderOf(moved) = bytes;
    return moved;
  }
  void* moved = Allocate(size);
  if (!moved)
    return nullptr;
  std::memcpy(moved, block, have < bytes ? have : bytes);
  Free(block);
  return moved;
}

bool Install() {
#ifdef OSTRA_SANITIZED
  return false;
#else
  static const sqlite3_mem_methods methods = {
      Allocate, Free, Resize, Size, Roundup, [](void*) { return SQLITE_OK; }, [](void*) {}, nullptr,
  };
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
#endif
}

} // namespace Model::SqliteMemory
