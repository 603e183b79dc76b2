#pragma once

#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CQuorvixApp.h"
#include "document/CQuorvixDoc.h"
#include "frame/CMainFrame.h"
#include "frame/QtUserInterface.h"
#include "platform/SerialDevice.h"
#include "support/AppFixture.h"

// Counts the paints of the widget it watches, from construction until it goes.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget* watched) : m_watched(watched) { m_watched->installEventFilter(this); }
  ~PaintCounter() override { m_watched->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* m_watched;
};

// What the screen shows where `widget` is in its window.
inline QImage OnScreenAt(const QWidget* widget) {
  const QWidget* window = widget->window();
  const QPoint at = widget->mapTo(window, QPoint(0, 0));
  return window->screen()
      ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The real message boxes, answered by the test instead of a person. Each box is recorded as
// it was shown.
class ScriptedUserInterface final : public QtUserInterface {
 public:
  struct Shown {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QColor background;
    Qt::TextFormat format;
  };
  std::vector<Shown> shown;
  std::deque<QMessageBox::StandardButton> answers;  // used first; else the default button
  std::function<void()> whileShown;                 // runs while each box is up

 protected:
  int Exec(QMessageBox& box) override {
    box.ensurePolished();
    shown.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                     box.palette().color(QPalette::Window), box.textFormat()});
    if (whileShown) whileShown();
    if (!answers.empty()) {
      const QMessageBox::StandardButton answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return box.standardButton(box.defaultButton());
  }
};

// A serial line that opens, takes any mode and closes; the test feeds lines through the
// document itself.
class OpenableSerialDevice final : public ISerialDevice {
 public:
  bool Open(const std::string&) override { return m_bOpen = !refuseOpen; }
  ConfigureResult Configure(const std::string&) override { return ConfigureResult::kOk; }
  void EnableNotification(std::function<void()>) override {}
  void DisableNotification() override {}
  void SetLostHandler(std::function<void()>) {}
  int Read(char*, int) override { return 0; }
  std::uint16_t GetCommError() override { return 0; }
  bool Close() override {
    m_bOpen = false;
    return true;
  }
  bool IsOpen() const override { return m_bOpen; }

  bool refuseOpen = false;  // a port held by another program

 private:
  bool m_bOpen = false;
};

// The desktop program on a temporary home folder and profile: application, frame and the Qt
// user interface wired as the program wires them.
class DesktopFixture : public ::testing::Test {
 protected:
  DesktopFixture() {
    m_parts.userInterface = &m_ui;
    m_parts.serialDevice = &m_serial;
  }

  void Start(const std::string& commandLine = "") {
    m_ui.shown.clear();
    m_app = m_parts.MakeApp();
    m_frame = std::make_unique<CMainFrame>(*m_app);
    m_ui.SetFrame(m_frame.get());
    m_app->InitInstance(commandLine);
    m_frame->UpdateCommandUi();
    m_frame->show();
  }
  void TearDown() override {
    m_ui.SetFrame(nullptr);
    m_frame.reset();
    m_app.reset();
  }

  // Lets the event loop wait for events a few times: the paints asked for are done and the
  // idle step gets its turn.
  static void Settle() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
  }

  [[nodiscard]] const std::string& HomeDir() const { return m_parts.HomeDir(); }
  [[nodiscard]] const std::string& ProfilePath() const { return m_parts.ProfilePath(); }
  // Feeds one received line through the document as reception does.
  void Receive(const std::string& text) {
    std::string& line = m_app->GetDocument().AddLine();
    line = text;
    m_app->GetDocument().ProcessLine(line);
  }

  AppFixture m_parts{"QUORVIX.INI", "home/"};
  const TempDir& m_dir = m_parts.dir;
  PosixFileSystem& m_files = m_parts.posix;
  ScriptedUserInterface m_ui;
  OpenableSerialDevice m_serial;
  std::unique_ptr<CQuorvixApp> m_app;
  std::unique_ptr<CMainFrame> m_frame;
};
