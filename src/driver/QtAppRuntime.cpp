#include "driver/QtAppRuntime.h"

QtAppRuntime::QtAppRuntime(IUserInterface& ui, const std::string& profilePath,
                           const std::string& homeDir)
    : m_app(AppPlatform{&m_files, &m_clock, &ui, &m_serial, profilePath, homeDir}),
      m_receiver(m_app),
      m_reopen(m_app),
      m_backlog(m_app),
      m_watch(m_app.Events(), m_clock, m_steady, m_app.Watch()),
      m_watchTimer(m_watch) {
  m_app.SetCommTarget(&m_receiver);
}
