//===- SqliteMemoryTest.cpp - The allocator SQLite uses ---------------------===//
#include "model/SqliteMemory.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace Memory = Model::SqliteMemory;

/// Fills a block with a pattern of its own, so that overlapping blocks or a
/// lost copy show as a wrong byte.
void Fill(void* block, std::size_t size, unsigned seed) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(seed * 31 + i);
}

bool Holds(const void* block, std::size_t size, unsigned seed) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != static_cast<unsigned char>(seed * 31 + i))
      return false;
  return true;
}

TEST(SqliteMemoryTest, BlocksAreAlignedLargeEnoughAndApart) {
  std::vector<std::pair<void*, int>> blocks;
  for (int size : {1, 7, 8, 9, 16, 100, 511, 1023, 1024, 1025, 4096, 70000})
    for (int copy = 0; copy < 3; ++copy)
      blocks.emplace_back(Memory::Allocate(size), size);
  unsigned seed = 0;
  for (auto& [block, size] : blocks) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
    EXPECT_GE(Memory::Size(block), size);
    EXPECT_EQ(Memory::Size(block), Memory::Roundup(size));
    Fill(block, static_cast<std::size_t>(Memory::Size(block)), seed++);
  }
  seed = 0;
  for (auto& [block, size] : blocks) {
    EXPECT_TRUE(Holds(block, static_cast<std::size_t>(Memory::Size(block)), seed++)) << size;
    Memory::Free(block);
  }
  Memory::Free(nullptr);
  EXPECT_EQ(Memory::Size(nullptr), 0);
}

TEST(SqliteMemoryTest, FreedBlocksAreReusedBySizeOnly) {
  void* small = Memory::Allocate(40);
  void* other = Memory::Allocate(200);
  Memory::Free(small);
  // A request of another size never gets the freed block.
  void* different = Memory::Allocate(48);
  EXPECT_NE(different, small);
  void* same = Memory::Allocate(37); // Rounds to the freed block's size.
  EXPECT_EQ(same, small);
  for (void* block : {other, different, same})
    Memory::Free(block);
}

TEST(SqliteMemoryTest, ResizeKeepsTheContent) {
  struct Step {
    int from, to;
  };
  // Within a size, from small to small, small to large, large to larger,
  // large to small, and smaller.
  for (Step step : {Step{20, 24}, Step{20, 300}, Step{300, 5000}, Step{5000, 90000},
                    Step{90000, 100}, Step{3000, 2000}, Step{600, 16}}) {
    void* block = Memory::Allocate(step.from);
    ASSERT_NE(block, nullptr);
    Fill(block, static_cast<std::size_t>(step.from), 7);
    void* resized = Memory::Resize(block, step.to);
    ASSERT_NE(resized, nullptr);
    EXPECT_GE(Memory::Size(resized), step.to);
    EXPECT_TRUE(Holds(resized, static_cast<std::size_t>(std::min(step.from, step.to)), 7))
        << step.from << " to " << step.to;
    Memory::Free(resized);
  }
  // A block that shrinks within the chunks stays where it is.
  void* block = Memory::Allocate(600);
  EXPECT_EQ(Memory::Resize(block, 300), block);
  Memory::Free(block);
  // Null is a new block.
  void* fresh = Memory::Resize(nullptr, 50);
  ASSERT_NE(fresh, nullptr);
  EXPECT_GE(Memory::Size(fresh), 50);
  Memory::Free(fresh);
}

TEST(SqliteMemoryTest, ThreadsDoNotShareBlocks) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  std::vector<int> broken(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &broken] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<std::pair<void*, int>> held;
      for (int round = 0; round < kRounds; ++round) {
        if (held.size() < 64 && random() % 3 != 0) {
          int size = static_cast<int>(random() % 1500) + 1;
          void* block = Memory::Allocate(size);
          Fill(block, static_cast<std::size_t>(size), static_cast<unsigned>(size + t));
          held.emplace_back(block, size);
        } else if (!held.empty()) {
          auto [block, size] = held.back();
          held.pop_back();
          if (!Holds(block, static_cast<std::size_t>(size), static_cast<unsigned>(size + t)))
            ++broken[t];
          Memory::Free(block);
        }
      }
      for (auto [block, size] : held)
        Memory::Free(block);
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(broken[t], 0) << "thread " << t;
}

#ifndef OSTRA_SANITIZED
TEST(SqliteMemoryTest, SqliteAllocatesHereOnceAStoreWasOpened) {
  char pattern[] = "/tmp/ostra-memory-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  {
    auto store = Model::Store::Create(dir + "/host.db");
    // A block SQLite hands out comes from these chunks: freed here, it is the
    // next block of its size.
    void* block = sqlite3_malloc(56);
    ASSERT_NE(block, nullptr);
    Memory::Free(block);
    void* again = Memory::Allocate(56);
    EXPECT_EQ(again, block);
    Memory::Free(again);
    // The store works on top of it.
    Model::Statement count = store->Prepare("SELECT count(*) FROM sqlite_master");
    ASSERT_TRUE(count.Step());
    EXPECT_GT(count.Int(0), 30);
  }
  std::system(("rm -rf " + dir).c_str());
}
#endif

} // namespace
