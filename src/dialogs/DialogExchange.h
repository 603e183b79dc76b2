#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "app/AppTypes.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QWidget;

// Data exchange between dialog members and controls, both ways, as every dialog of the
// program does it: showing puts the members into the controls as the dialog opens, reading
// takes them back at OK (and where a dialog says so).
namespace dlgx {

// Bytes of 8-bit text shown one character per byte, and back (texts that go into files
// unchanged: headers, log entries).
[[nodiscard]] QString FromBytes(const std::string& bytes);
[[nodiscard]] std::string ToBytes(const QString& text);
// File names in the encoding of the file system.
[[nodiscard]] QString FromPath(const std::string& path);
[[nodiscard]] std::string ToPath(const QString& text);

// A radio group: showing checks the button at `position` and unchecks the others (a position
// outside the group checks none); reading gives the position of the checked button or -1.
void ShowRadioGroup(const std::vector<QRadioButton*>& group, int position);
[[nodiscard]] std::int16_t ReadRadioGroup(const std::vector<QRadioButton*>& group);

// A check box: 0 unchecked, 1 checked, 2 the third (grey) state; any other value shows
// unchecked. Reading gives 0, 1 or 2.
void ShowCheck(QCheckBox* box, BOOL value);
[[nodiscard]] BOOL ReadCheck(const QCheckBox* box);

// A drop-down list: showing selects the item at `position`, none for a position outside the
// list; reading gives the selected position or -1.
void ShowComboIndex(QComboBox* combo, int position);
[[nodiscard]] std::int16_t ReadComboIndex(const QComboBox* combo);

// A drop-down list holding the four output format names.
[[nodiscard]] QComboBox* MakeFormatCombo(const char* id, QWidget* parent);

// A push button named by its control id.
[[nodiscard]] QPushButton* MakeButton(const char* text, const char* id, QWidget* parent);

}  // namespace dlgx
