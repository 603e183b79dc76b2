#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "common/AppTypes.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QWidget;

// Data exchange between dialog members and controls, both ways, as every dialog of the
// program does it: showing puts the members into the controls as the dialog opens, reading
// takes them back at OK (and where a dialog says so).
namespace dlgx {

// Profile and file text (headers, log entries): UTF-8 shown as such; bytes that are not valid
// UTF-8 (an older profile's 8-bit text) one character per byte. Back as UTF-8, except that a
// text still as `shown` showed it keeps the bytes of `shown`, so opening a dialog and pressing
// OK never changes what the profile holds.
[[nodiscard]] QString FromBytes(const std::string& bytes);
[[nodiscard]] std::string ToBytes(const QString& text, const std::string& shown = {});
// File names in the encoding of the file system; a name left as `shown` showed it keeps its
// bytes, also when they are not valid in that encoding.
[[nodiscard]] QString FromPath(const std::string& path);
[[nodiscard]] std::string ToPath(const QString& text, const std::string& shown = {});

// A radio group: showing checks the button at `position` and unchecks the others (a position
// outside the group checks none); reading gives the position of the checked button or -1.
void ShowRadioGroup(const std::vector<QRadioButton*>& group, int position);
[[nodiscard]] std::int16_t ReadRadioGroup(const std::vector<QRadioButton*>& group);

// A check box and a profile flag with its third state: 0 unchecked, 1 checked, 2 the third
// (grey) state; any other value shows unchecked. Reading gives 0, 1 or 2.
void ShowCheck(QCheckBox* box, std::int16_t value);
[[nodiscard]] std::int16_t ReadCheck(const QCheckBox* box);

// A drop-down list: showing selects the item at `position`, none for a position outside the
// list; reading gives the selected position or -1.
void ShowComboIndex(QComboBox* combo, int position);
[[nodiscard]] std::int16_t ReadComboIndex(const QComboBox* combo);

// A drop-down list holding the four output format names.
[[nodiscard]] QComboBox* MakeFormatCombo(const char* id, QWidget* parent);

// A push button named by its control id.
[[nodiscard]] QPushButton* MakeButton(const char* text, const char* id, QWidget* parent);

}  // namespace dlgx
