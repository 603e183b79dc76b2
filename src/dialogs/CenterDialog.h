#pragma once

class QWidget;

// Where a dialog's top-left corner goes so that it stands centred over its parent. Screen
// coordinates as 16-bit signed values; every halving truncates toward zero. The dialog is not
// kept inside the screen.
struct CenterRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
struct CenterPoint {
  int x = 0;
  int y = 0;
};
[[nodiscard]] CenterPoint CenterDialogPosition(const CenterRect& parent, const CenterRect& dialog);

// Moves pDlg (its outer frame) so that it is centred over pParent's outer frame, size unchanged.
// Every dialog of the program calls it as it opens.
void CenterDialog(QWidget* pParent, QWidget* pDlg);
