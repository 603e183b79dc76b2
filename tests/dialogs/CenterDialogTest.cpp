#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include "dialogs/CenterDialog.h"

namespace {

struct CenterCase {
  CenterRect parent;
  CenterRect dialog;
  CenterPoint at;
};

TEST(CenterDialogTest, PlacesTheDialogOverTheParentsCentre) {
  const CenterCase cases[] = {
      {{0, 0, 641, 481}, {0, 0, 200, 101}, {220, 190}},
      // The dialog's own position does not matter, only its size.
      {{0, 0, 641, 481}, {500, 300, 700, 401}, {220, 190}},
      // Halves truncate toward zero: 201 / 2 is 100, so the left edge is 320 - 100.
      {{0, 0, 641, 481}, {0, 0, 201, 103}, {220, 189}},
      // Left of and above the screen's origin, still toward zero.
      {{-101, -51, 0, 0}, {0, 0, 3, 5}, {-52, -28}},
      // A dialog larger than its parent sticks out on both sides; nothing keeps it on screen.
      {{0, 0, 100, 100}, {0, 0, 300, 200}, {-100, -50}},
      {{1800, 1000, 1920, 1080}, {0, 0, 400, 300}, {1660, 890}},
  };
  for (const CenterCase& c : cases) {
    const CenterPoint at = CenterDialogPosition(c.parent, c.dialog);
    EXPECT_EQ(at.x, c.at.x) << "parent left " << c.parent.left << ", dialog width " << c.dialog.right - c.dialog.left;
    EXPECT_EQ(at.y, c.at.y) << "parent top " << c.parent.top << ", dialog height " << c.dialog.bottom - c.dialog.top;
  }
}

TEST(CenterDialogTest, MovesTheWidgetAndKeepsItsSize) {
  QWidget parent;
  parent.setGeometry(0, 0, 641, 481);
  QDialog dialog(&parent);
  dialog.resize(200, 101);
  ASSERT_EQ(parent.frameGeometry(), QRect(0, 0, 641, 481));
  CenterDialog(&parent, &dialog);
  EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(220, 190));
  EXPECT_EQ(dialog.size(), QSize(200, 101));
  CenterDialog(nullptr, &dialog);  // no parent: left where it is
  EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(220, 190));
}

}  // namespace
