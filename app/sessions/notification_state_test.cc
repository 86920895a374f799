/*
 * Drives notification states from one thread against a fake UI that holds posted tasks until told
 * to run them, so the moments between an offer, its task and a close can be checked one at a time.
 * The posts and wakes the fake host saw are compared with the counters the state kept. What a test
 * checks before RunAll is therefore the view of a UI that is still busy.
 */
#include "app/sessions/notification_state.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/sessions/scan_update.h"
#include "platform/os/mutex.h"
#include "sarnovel_core.h"

namespace sarnovel::sessions {
namespace {

using State = NotificationState<NativeScanUpdate>;

// A UI thread that is busy: posted tasks wait in a queue until the test runs them.
struct BusyUi {
  std::deque<UiTask> queue;
  int posts = 0;
  int wakes = 0;
  bool accept = true;
  // A call is counted before it is accepted or refused, so `posts` includes refusals. Both
  // callables capture `this`, so the BusyUi must outlive them.
  UiTaskPoster Poster() {
    return [this](UiTask t) {
      ++posts;
      if (!accept || !t) return false;
      queue.push_back(std::move(t));
      return true;
    };
  }
  UiWake Wake() {
    return [this] {
      ++wakes;
      return true;
    };
  }
  void RunAll() {
    while (!queue.empty()) {
      // The task leaves the queue before it runs, so a task that posts again would not disturb the
      // element in use.
      UiTask t = std::move(queue.front());
      queue.pop_front();
      t();
    }
  }
};

NativeScanUpdate Snapshot(uint64_t n) {
  NativeScanUpdate u;
  u.state = SN_STATE_RUNNING;
  u.files_visited = n;
  return u;
}

TEST(NotificationStateTest, OffersCoalesceIntoOneQueuedTask) {
  struct Case {
    const char* name;
    bool with_callback;
    bool closed_first;
    bool poster_accepts;
    int offers;
    bool offers_accepted;
    size_t queued;
    int poster_calls;
    std::vector<uint64_t> delivered;
    uint64_t publish, acknowledgement, wake;
  };
  // In the first case offer 1 posts the task, and offers 2 and 3 find it pending and only wake:
  // one post, two wakes, and the single delivery carries 3. A refusal clears `pending` again, so
  // in the third case both offers reach the poster and neither wakes.
  const Case cases[] = {
      {"three offers while the UI is busy", true, false, true, 3, true, 1, 1, {3}, 3, 1, 2},
      {"closed state", true, true, true, 1, false, 0, 0, {}, 1, 0, 0},
      {"refusing poster posts again at the next offer", true, false, false, 2, false, 0, 2, {}, 2, 0, 0},
      {"empty callback", false, false, true, 1, false, 0, 0, {}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusyUi ui;
    ui.accept = c.poster_accepts;
    std::vector<uint64_t> delivered;
    auto state = MakeNotificationState<NativeScanUpdate>(
        c.with_callback ? State::Callback([&](const NativeScanUpdate& u) { delivered.push_back(u.files_visited); })
                        : State::Callback());
    if (c.closed_first) Close(*state);
    for (int i = 1; i <= c.offers; ++i) {
      EXPECT_EQ(Publish(ui.Poster(), ui.Wake(), state, Snapshot(i)), c.offers_accepted);
    }
    EXPECT_EQ(ui.queue.size(), c.queued);
    EXPECT_EQ(ui.posts, c.poster_calls);
    ui.RunAll();
    EXPECT_EQ(delivered, c.delivered);
    const NotificationCounters n = ReadCounters(state.get());
    EXPECT_EQ(n.publish_count, c.publish);
    EXPECT_EQ(n.acknowledgement_count, c.acknowledgement);
    EXPECT_EQ(n.wake_count, c.wake);
    EXPECT_EQ(ui.wakes, static_cast<int>(c.wake));
    EXPECT_FALSE(n.pending);
    // The newest offer is kept even when nobody took it.
    platform::MutexLock lock(state->mutex);
    // `files_visited` is not among the copied counters, so the field is read directly, which needs
    // the mutex.
    EXPECT_EQ(state->latest.files_visited, static_cast<uint64_t>(c.offers));
  }
}

// The task counts itself and clears `pending` before it looks at `accepting`, so closing first
// still leaves one acknowledgement and no callback.
TEST(NotificationStateTest, TaskQueuedBeforeCloseCountsItselfAndDeliversNothing) {
  BusyUi ui;
  int calls = 0;
  auto state = MakeNotificationState<NativeScanUpdate>([&](const NativeScanUpdate&) { ++calls; });
  ASSERT_TRUE(Publish(ui.Poster(), ui.Wake(), state, Snapshot(1)));
  EXPECT_TRUE(IsStillPending(*state));
  Close(*state);
  EXPECT_FALSE(CanDeliver(*state));
  ui.RunAll();
  EXPECT_EQ(calls, 0);
  const NotificationCounters n = ReadCounters(state.get());
  EXPECT_EQ(n.acknowledgement_count, 1u);
  EXPECT_FALSE(n.pending);
  EXPECT_FALSE(n.callback_registered);
}

// The first try posts and then wakes, and the other 49 only wake, giving one post and 50 wakes.
// With a pause after each try the call takes about half a second.
TEST(NotificationStateTest, FinalDeliveryOffersOnceThenWakesWhilePending) {
  BusyUi ui;
  std::vector<uint32_t> states;
  auto state = MakeNotificationState<NativeScanUpdate>([&](const NativeScanUpdate& u) { states.push_back(u.state); });
  NativeScanUpdate final_update;
  final_update.state = SN_STATE_COMPLETED;
  // The UI never runs during the delivery: one post, then a wake per try.
  DeliverFinal(ui.Poster(), ui.Wake(), state, final_update, false);
  EXPECT_EQ(ui.posts, 1);
  EXPECT_EQ(ui.queue.size(), 1u);
  NotificationCounters n = ReadCounters(state.get());
  EXPECT_EQ(n.terminal_count, 1u);
  EXPECT_EQ(n.wake_count, 50u);
  // The queued task shares ownership of the state and still delivers after DeliverFinal has given
  // up waiting.
  ui.RunAll();
  EXPECT_EQ(states, std::vector<uint32_t>{2u});

  // Already delivered and nothing pending: no offer, no wake.
  BusyUi quiet;
  // The terminal count rises before any early return, so it reaches 2 although this call does
  // nothing else.
  DeliverFinal(quiet.Poster(), quiet.Wake(), state, final_update, true);
  EXPECT_EQ(quiet.posts, 0);
  EXPECT_EQ(quiet.wakes, 0);
  EXPECT_EQ(ReadCounters(state.get()).terminal_count, 2u);

  // A host that refuses every post while the state stays open: 50 tries, nothing queued.
  BusyUi refusing;
  refusing.accept = false;
  auto other = MakeNotificationState<NativeScanUpdate>([&](const NativeScanUpdate&) {});
  // Each refusal resets `pending` while the state can still deliver, so every try posts afresh and
  // the wake step is never reached.
  DeliverFinal(refusing.Poster(), refusing.Wake(), other, final_update, false);
  EXPECT_EQ(refusing.posts, 50);
  EXPECT_FALSE(ReadCounters(other.get()).pending);
}

}  // namespace
}  // namespace sarnovel::sessions
