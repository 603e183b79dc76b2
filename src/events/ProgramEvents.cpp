#include "events/ProgramEvents.h"

#include <algorithm>

void ProgramEvents::Subscribe(IProgramObserver* observer) {
  if (observer != nullptr &&
      std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
    m_observers.push_back(observer);
  }
}

void ProgramEvents::Unsubscribe(IProgramObserver* observer) {
  if (m_nDepth == 0) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
  } else {
    std::replace(m_observers.begin(), m_observers.end(), observer,
                 static_cast<IProgramObserver*>(nullptr));
  }
}

void ProgramEvents::Publish(const ProgramEvent& event) {
  // By index: a listener may subscribe (appended, heard from the next event on) or
  // unsubscribe (its slot emptied) while it is told. Empty slots go once no delivery runs.
  ++m_nDepth;
  const std::size_t count = m_observers.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (IProgramObserver* observer = m_observers[i]; observer != nullptr) observer->OnEvent(event);
  }
  if (--m_nDepth == 0) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), nullptr),
                      m_observers.end());
  }
}
