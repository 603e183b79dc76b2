/*
 * Checks how ProgramEvents delivers events: order of delivery, duplicate subscriptions, publishing
 * from inside a callback, and subscription changes during delivery. The listeners in a test append
 * to one shared vector, so a single comparison shows both who was told and in what order. The last
 * test counts calls instead, through an EventListener bound to a scope.
 */
#include "events/ProgramEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A listener that notes each event it hears, with its own name, and may act on it.
class Noting final : public IProgramObserver {
 public:
  Noting(std::string name, std::vector<std::string>& heard) : m_name(std::move(name)), m_heard(heard) {}
  void OnEvent(const ProgramEvent& event) override {
    m_heard.push_back(m_name + ":" + std::to_string(static_cast<int>(event.kind)));
    // Runs after the note is stored, so whatever the action publishes is recorded behind the event
    // that caused it.
    if (action) action(event);
  }
  std::function<void(const ProgramEvent&)> action;

 private:
  std::string m_name;
  // Held by reference: the vector must outlive the listener.
  std::vector<std::string>& m_heard;
};

constexpr int kOnline = static_cast<int>(EventKind::kOnline);
constexpr int kOffline = static_cast<int>(EventKind::kOffline);

TEST(ProgramEventsTest, EveryListenerHearsEachEventOnceInTheOrderOfSubscription) {
  std::vector<std::string> heard;
  Noting a("a", heard), b("b", heard);
  ProgramEvents events;
  // b goes first so that the expected order cannot come from the names or the order of
  // declaration.
  events.Subscribe(&b);
  events.Subscribe(&a);
  events.Subscribe(&b);  // once only
  events.Publish(ProgramEvent{EventKind::kOnline});
  EXPECT_EQ((std::vector<std::string>{"b:" + std::to_string(kOnline), "a:" + std::to_string(kOnline)}), heard);
}

TEST(ProgramEventsTest, AnEventPublishedByAListenerReachesEveryoneBeforeTheOuterOneGoesOn) {
  std::vector<std::string> heard;
  Noting a("a", heard), b("b", heard);
  ProgramEvents events;
  events.Subscribe(&a);
  events.Subscribe(&b);
  a.action = [&](const ProgramEvent& event) {
    // The nested kOffline comes back to this same action; without the check on the kind it would
    // publish again without end.
    if (event.kind == EventKind::kOnline) events.Publish(ProgramEvent{EventKind::kOffline});
  };
  events.Publish(ProgramEvent{EventKind::kOnline});
  const std::string on = std::to_string(kOnline), off = std::to_string(kOffline);
  EXPECT_EQ((std::vector<std::string>{"a:" + on, "a:" + off, "b:" + off, "b:" + on}), heard);
}

TEST(ProgramEventsTest, ListenersMayLeaveAndJoinWhileTheyAreTold) {
  std::vector<std::string> heard;
  Noting a("a", heard), b("b", heard), c("c", heard);
  ProgramEvents events;
  events.Subscribe(&a);
  events.Subscribe(&b);
  // a removes b before b is told, and adds c, which hears only the next event.
  a.action = [&](const ProgramEvent&) {
    events.Unsubscribe(&b);
    events.Subscribe(&c);
  };
  events.Publish(ProgramEvent{EventKind::kOnline});
  // Without its action, a leaves the subscriptions alone during the second event, which then
  // reaches a and c.
  a.action = nullptr;
  events.Publish(ProgramEvent{EventKind::kOffline});
  const std::string on = std::to_string(kOnline), off = std::to_string(kOffline);
  EXPECT_EQ((std::vector<std::string>{"a:" + on, "a:" + off, "c:" + off}), heard);
}

TEST(ProgramEventsTest, AFunctionListenerHearsForAsLongAsItLives) {
  ProgramEvents events;
  int heard = 0;
  {
    EventListener listener(events, [&](const ProgramEvent&) { ++heard; });
    events.Publish(ProgramEvent{EventKind::kOnline});
  }
  // The listener was destroyed with the block above, so this event must leave the count at 1.
  events.Publish(ProgramEvent{EventKind::kOnline});
  EXPECT_EQ(1, heard);
}

}  // namespace
