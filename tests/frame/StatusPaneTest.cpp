/*
 * Compares the status bar's panes pixel by pixel with a plain QLabel that holds the same text. A
 * test puts text in through Ui().SetStatusText, lets the events run with Settle and reads the
 * result back with OnScreenAt or grab. Reference builds the label to compare with from the pane's
 * current font, palette, frame and size, so it must be called after the pane has been changed. Two
 * further tests count the repaints one text change causes and ask the accessibility interface for
 * the text it gives to screen readers.
 */
#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QStatusBar>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "frame/CMainFrame.h"
#include "frame/CQuorvixView.h"
#include "frame/StatusPane.h"

namespace {

class StatusPaneTest : public DesktopFixture {
 protected:
  void SetUp() override {
    Start();
    m_frame->resize(900, 600);
    Settle();
  }
  QLabel* Pane(int nPane) { return m_frame->PaneLabel(nPane); }
  // A plain label set up as the pane is and given the text at once: what the pane must show.
  static QImage Reference(const QLabel* pane, const QString& text, const std::function<void(QLabel&)>& set = {}) {
    // The label has no parent, so it inherits nothing from the main window: font, palette and
    // frame are copied from the pane, and a style sheet of the window has to come in through set.
    QLabel label;
    if (set) set(label);
    label.setTextFormat(Qt::PlainText);
    label.setFrameStyle(pane->frameStyle());
    label.setAutoFillBackground(true);
    label.setFont(pane->font());
    label.setPalette(pane->palette());
    // Images of different sizes compare unequal, so the label takes the pane's exact size.
    label.setFixedSize(pane->size());
    label.setText(text);
    // QImage's == looks at the format as well. RGB32 on both sides leaves alpha out of the
    // comparison.
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(StatusPaneTest, EachPaneShowsExactlyItsTextAfterEveryChange) {
  // One text after another into the same pane, each drawn over the last: names, protocol and
  // field numbers, an empty pane, a text too long for the pane (cut off), kerning pairs,
  // blanks at either end and letters beyond ASCII.
  const std::vector<std::string> texts = {
      "05122413.TXT", "RECOVER.TXT", "P:05",    "S:001",  "S:999",       "",     "S:000",
      std::string(40, 'W'), "AVAT Yo", " S:12 ", "\xC2\xB5:\xC3\xB6\xC2\xB0", "960521A.TXT", "S:1",
  };
  // Twice round: the second time each text has been laid out before.
  for (int pane = CMainFrame::kFilePane; pane <= CMainFrame::kFieldPane; ++pane) {
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : texts) {
        m_app->Ui().SetStatusText(pane, text);
        Settle();
        // The reference uses the string the pane now holds, not the one handed in, so this
        // compares the drawing of that string.
        const QImage expected = Reference(Pane(pane), Pane(pane)->text());
        // The screen shows what the updates since the last text have left there, while the grab
        // below draws the pane anew. Checking both tells a stale pixel from a wrong drawing.
        ASSERT_TRUE(OnScreenAt(Pane(pane)) == expected) << "pane " << pane << " on screen after \"" << text << '"';
        ASSERT_TRUE(Pane(pane)->grab().toImage().convertToFormat(QImage::Format_RGB32) == expected)
            << "pane " << pane << " drawn whole with \"" << text << '"';
      }
    }
  }
}

TEST_F(StatusPaneTest, ANewFontIsLaidOutAfresh) {
  QLabel* field = Pane(CMainFrame::kFieldPane);
  // The text is laid out in the old font first and not set again later, so the font change by
  // itself has to bring the new layout.
  m_app->Ui().SetStatusText(CMainFrame::kFieldPane, "S:123");
  Settle();
  QFont bigger = field->font();
  bigger.setPointSize(bigger.pointSize() + 3);
  bigger.setBold(true);
  field->setFont(bigger);
  Settle();
  EXPECT_TRUE(OnScreenAt(field) == Reference(field, QStringLiteral("S:123")));
}

TEST_F(StatusPaneTest, PanesSetUpOtherwiseLookAsTheLabelWould) {
  const struct {
    const char* what;
    // Applied to the pane and to its reference label alike, so both start from the same settings.
    std::function<void(QLabel&)> set;
  } setups[] = {
      {"centred", [](QLabel& label) { label.setAlignment(Qt::AlignCenter); }},
      {"selectable", [](QLabel& label) { label.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
      {"style sheet", [](QLabel& label) { label.setStyleSheet(QStringLiteral("QLabel { color: #9c0006; background: #ffc7ce; }")); }},
  };
  int pane = CMainFrame::kFilePane;
  for (const auto& setup : setups) {
    QLabel* label = Pane(pane);
    setup.set(*label);
    // From S:123 to S:124 only the last character changes; the file name then changes the whole
    // text.
    for (const char* text : {"S:123", "S:124", "05122413.TXT"}) {
      m_app->Ui().SetStatusText(pane, text);
      Settle();
      EXPECT_TRUE(OnScreenAt(label) == Reference(label, label->text(), setup.set)) << setup.what << ", " << text;
    }
    // Goes on to the next pane and from kFieldPane back to kFilePane, which keeps the index in
    // range for any number of setups.
    pane = pane == CMainFrame::kFieldPane ? CMainFrame::kFilePane : pane + 1;
  }
}

// A style sheet set above the panes (on the window, on the whole application) styles them as it
// styles any label, and once it is gone they look as plain labels again.
TEST_F(StatusPaneTest, AStyleSheetAboveThePanesStylesThemAsItStylesALabel) {
  const QString sheet = QStringLiteral("QLabel { color: #9c0006; background: #ffc7ce; }");
  const struct {
    const char* what;
    std::function<void(const QString&)> set;
  } places[] = {
      {"window", [this](const QString& text) { m_frame->setStyleSheet(text); }},
      {"application", [](const QString& text) { qApp->setStyleSheet(text); }},
  };
  for (const auto& place : places) {
    // The styled round must come first: the second one takes the sheet away again by setting an
    // empty one, which also clears the window before the application gets its turn.
    for (const bool styled : {true, false}) {
      place.set(styled ? sheet : QString());
      Settle();
      const std::function<void(QLabel&)> likeIt = [&](QLabel& label) {
        if (styled) label.setStyleSheet(sheet);
      };
      for (int pane = CMainFrame::kFilePane; pane <= CMainFrame::kFieldPane; ++pane) {
        // Under a sheet DrawsItself must be false, and true again once the sheet is gone.
        EXPECT_EQ(qobject_cast<StatusPane*>(Pane(pane))->DrawsItself(), !styled)
            << "sheet on the " << place.what << (styled ? "" : ", taken away again") << ", pane " << pane;
        for (const char* text : {"S:123", "S:124", "05122413.TXT"}) {
          m_app->Ui().SetStatusText(pane, text);
          Settle();
          EXPECT_TRUE(OnScreenAt(Pane(pane)) == Reference(Pane(pane), Pane(pane)->text(), likeIt))
              << "sheet on the " << place.what << (styled ? "" : ", taken away again") << ", pane " << pane << ", " << text;
        }
      }
    }
  }
}

TEST_F(StatusPaneTest, ATextChangeRepaintsThatPaneAlone) {
  // A first text is set and settled before the counters are attached, so no paint left over from
  // it is counted.
  m_app->Ui().SetStatusText(CMainFrame::kFieldPane, "S:001");
  Settle();
  std::vector<std::pair<QWidget*, std::unique_ptr<PaintCounter>>> watched;
  for (int pane = 0; pane < CMainFrame::kPaneCount; ++pane) {
    watched.emplace_back(Pane(pane), std::make_unique<PaintCounter>(Pane(pane)));
  }
  // The bar and the view's viewport are watched too, since a repaint that spreads beyond the pane
  // would show there.
  watched.emplace_back(m_frame->statusBar(), std::make_unique<PaintCounter>(m_frame->statusBar()));
  watched.emplace_back(m_frame->View()->viewport(), std::make_unique<PaintCounter>(m_frame->View()->viewport()));
  m_app->Ui().SetStatusText(CMainFrame::kFieldPane, "S:002");
  Settle();
  for (const auto& [widget, counter] : watched) {
    EXPECT_EQ(counter->paints, widget == Pane(CMainFrame::kFieldPane) ? 1 : 0) << widget->objectName().toStdString();
  }
}

TEST_F(StatusPaneTest, ScreenReadersReadThePaneAsTheLabelOfItsText) {
  QLabel* field = Pane(CMainFrame::kFieldPane);
  // There is no Settle in this loop: the accessible name must be right straight after the call,
  // for an empty text as well.
  for (const char* text : {"S:001", "S:002", "", "S:003"}) {
    m_app->Ui().SetStatusText(CMainFrame::kFieldPane, text);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(text));
  }
}

}  // namespace
