#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/CQuorvixApp.h"
#include "support/AppFixture.h"
#include "support/FaultyFileSystem.h"

// One QApplication for the whole test program (offscreen).
inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "dialogs_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// An application object on a temporary home folder, profile and data directory, over a file
// system that a test can make fail.
class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    TestApp();
    m_app.EditSettings()->m_strDataDir = m_home.Path();
  }

  [[nodiscard]] std::string LogPath() const { return m_home / "QUORVIX.LOG"; }

  // Runs `command` (which shows a modal dialog) and `drive` on that dialog once its modal loop
  // runs. A dialog still open after `drive` is cancelled, so a failing test never hangs.
  void RunModal(const std::function<void()>& command, const std::function<void(QDialog&)>& drive) {
    bool driven = false;
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr) {
        ADD_FAILURE() << "no modal dialog";
        return;
      }
      driven = true;
      drive(*dlg);
      if (dlg->isVisible()) dlg->reject();
    });
    command();
    EXPECT_TRUE(driven);
  }

  AppFixture m_parts{"QUORVIX.INI", ""};
  const TempDir& m_home = m_parts.dir;
  PosixFileSystem& m_disk = m_parts.posix;
  FaultyFileSystem m_files{m_disk};
  FakeUserInterface& m_ui = m_parts.ui;
  std::unique_ptr<CQuorvixApp> m_pApp = (m_parts.files = &m_files, m_parts.MakeApp());
  CQuorvixApp& m_app = *m_pApp;
};

template <class T>
T* Child(QWidget& parent, const char* id) {
  T* child = parent.findChild<T*>(QString::fromLatin1(id));
  EXPECT_NE(child, nullptr) << "no control " << id;
  return child;
}

inline void Click(QWidget& dlg, const char* id) {
  if (auto* button = Child<QAbstractButton>(dlg, id)) button->click();
}

// The edit box loses the input focus to another control of the dialog.
inline void LeaveEdit(QWidget& dlg, const char* id) {
  if (auto* edit = Child<QLineEdit>(dlg, id)) {
    QFocusEvent event(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(edit, &event);
  }
}
