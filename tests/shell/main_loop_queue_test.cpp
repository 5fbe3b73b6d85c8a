/*
 * Checks that closures posted to a queue run on the thread iterating its GMainContext, in the
 * order each producer posted them and never inside the call that posts them. Loop holds a context
 * owned by the test's thread, and run_until iterates it until the closures have recorded what the
 * test waits for.
 */
#include "shell/main_loop_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using orvelle::shell::MainLoopQueue;

namespace {

// A private main context standing in for GTK's, run on the test's thread.
struct Loop {
  GMainContext* context = g_main_context_new();
  Loop() { g_main_context_acquire(context); }
  ~Loop() {
    g_main_context_release(context);
    g_main_context_unref(context);
  }
  template <class Done>
  void run_until(Done done) {
    while (!done()) g_main_context_iteration(context, TRUE);
  }
};

}  // namespace

TEST(MainLoopQueue, KeepsTheOrderOfEachProducerAcrossThreads) {
  Loop loop;
  MainLoopQueue queue(loop.context);
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::pair<int, int>> seen;  // touched on the loop's thread only
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) queue.post([&seen, t, i] { seen.emplace_back(t, i); });
    });
  loop.run_until([&] { return seen.size() == kThreads * kPerThread; });
  for (auto& p : producers) p.join();
  std::vector<int> next(kThreads, 0);
  // next[t] is the number due from thread t: its items must come as 0, 1, 2 and so on, while the
  // threads may interleave freely.
  for (auto [t, i] : seen) ASSERT_EQ(i, next[t]++) << "thread " << t;
}

TEST(MainLoopQueue, WorkPostedOnTheLoopRunsLaterNeverInline) {
  Loop loop;
  MainLoopQueue queue(loop.context);
  std::vector<std::string> seen;
  queue.post([&] {
    seen.push_back("answer's event");
    // Posted from the loop's own thread: after what was already queued, not now.
    queue.post([&] { seen.push_back("posted from the loop"); });
    seen.push_back("end of first item");
  });
  queue.post([&] { seen.push_back("answer"); });
  EXPECT_TRUE(seen.empty());
  loop.run_until([&] { return seen.size() == 4; });
  EXPECT_EQ(seen, (std::vector<std::string>{"answer's event", "end of first item", "answer", "posted from the loop"}));
}
