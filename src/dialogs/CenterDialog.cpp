/*
 * Computes a centred corner in 16-bit arithmetic and moves the widget there.
 */
#include "dialogs/CenterDialog.h"

#include <QWidget>

#include <cstdint>

CenterPoint CenterDialogPosition(const CenterRect& parent, const CenterRect& dialog) {
  using i16 = std::int16_t;
  const auto half = [](int v) { return static_cast<i16>(static_cast<i16>(v) / 2); };
  const i16 cx = static_cast<i16>(parent.left + half(parent.right - parent.left));
  const i16 cy = static_cast<i16>(parent.top + half(parent.bottom - parent.top));
  // Left minus right is the negative width, so adding its half moves left of the centre: a parent
  // from 100 to 500 gives cx 300, a dialog 201 wide gives -100, and x becomes 200.
  return CenterPoint{static_cast<i16>(cx + half(dialog.left - dialog.right)),
                     static_cast<i16>(cy + half(dialog.top - dialog.bottom))};
}

void CenterDialog(QWidget* pParent, QWidget* pDlg) {
  if (pParent == nullptr || pDlg == nullptr) return;
  // Outer frames, as right/bottom exclusive rectangles.
  const QRect p = pParent->frameGeometry();
  const QRect d = pDlg->frameGeometry();
  // QRect::right() would be one less than left plus width, hence the sums.
  const CenterPoint at = CenterDialogPosition({p.left(), p.top(), p.left() + p.width(), p.top() + p.height()},
                                              {d.left(), d.top(), d.left() + d.width(), d.top() + d.height()});
  pDlg->move(at.x, at.y);
  pDlg->update();
}
