#include "tweaks/tweak_locks.h"

#include "tweaks/mechanisms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace kite {
namespace {

// Whether taking `other` finishes while `held` is held (given a moment to do so).
bool blocks(std::string_view held, std::string_view other) {
  std::optional<TweakLock> first(std::in_place, held);
  std::atomic<bool> taken{false};
  std::thread second([&] {
    TweakLock lock(other);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool blocked = !taken;
  first.reset();
  second.join();
  EXPECT_TRUE(taken);
  return blocked;
}

TEST(TweakLocks, OneLockPerTweakUnlessItsMechanismSharesOne) {
  EXPECT_TRUE(blocks("game_mode", "game_mode"));
  EXPECT_FALSE(blocks("game_mode", "hags"));
  for (const Mechanism* mechanism : mechanisms()) {
    const auto ids = mechanism->ids();
    if (!mechanism->lock_key) continue;
    SCOPED_TRACE(std::string(mechanism->name));
    // Each tweak against the first one found with the same lock: sharing is an equivalence,
    // so that covers every pair without waiting on each.
    std::map<std::string_view, std::string_view> first_with_lock;
    for (std::string_view id : ids) {
      const auto [first, fresh] = first_with_lock.emplace(mechanism->lock_key(id), id);
      if (!fresh) {
        EXPECT_TRUE(blocks(first->second, id)) << first->second << " " << id;
      }
    }
  }
}

TEST(TweakLocks, ManyHoldersOfOneTweakTakeTurns) {
  int inside = 0, most = 0, total = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        TweakLock lock("fso_off");
        most = std::max(most, ++inside);
        ++total;
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(total, 800);
}

}  // namespace
}  // namespace kite
