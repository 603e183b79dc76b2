/*
 * Converts between the values dialogs keep and what their Qt controls show, in pairs of functions
 * that undo each other. Values without a matching control state show as nothing selected or
 * unchecked, and the two factories name each control by its id.
 */
#include "dialogs/DialogExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/AppLook.h"
#include "output/OutputFormat.h"

namespace dlgx {

QString FromBytes(const std::string& bytes) { return FromCoreText(bytes); }

std::string ToBytes(const QString& text, const std::string& shown) {
  // Without this, a byte that is not valid UTF-8, shown as one character, would come back as
  // several bytes.
  if (!shown.empty() && FromBytes(shown) == text) return shown;
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string ToPath(const QString& text, const std::string& shown) {
  if (!shown.empty() && FromPath(shown) == text) return shown;
  const QByteArray bytes = QFile::encodeName(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void ShowRadioGroup(const std::vector<QRadioButton*>& group, int position) {
  for (std::size_t i = 0; i < group.size(); ++i) {
    QRadioButton* button = group[i];
    // Auto-exclusive buttons refuse to uncheck the checked one; an out-of-range value must
    // leave the whole group unchecked.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    // Each button is set on its own, since with exclusivity off checking one does not uncheck the
    // others.
    button->setChecked(static_cast<int>(i) == position);
    button->setAutoExclusive(exclusive);
  }
}

std::int16_t ReadRadioGroup(const std::vector<QRadioButton*>& group) {
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (group[i]->isChecked()) return static_cast<std::int16_t>(i);
  }
  return -1;
}

void ShowCheck(QCheckBox* box, std::int16_t value) {
  if (value == 2) {
    // Qt turns the tristate mode on by itself for this state.
    box->setCheckState(Qt::PartiallyChecked);
  } else {
    // Keeps the user from clicking into the third state when the value did not start there.
    box->setTristate(false);
    box->setCheckState(value == 1 ? Qt::Checked : Qt::Unchecked);
  }
}

std::int16_t ReadCheck(const QCheckBox* box) {
  // Qt numbers partially checked 1 and checked 2, the reverse of the profile's values, so a plain
  // cast would swap them.
  switch (box->checkState()) {
    case Qt::Unchecked: return 0;
    case Qt::PartiallyChecked: return 2;
    case Qt::Checked: return 1;
  }
  return 0;
}

void ShowComboIndex(QComboBox* combo, int position) {
  // With four items, positions 0 to 3 select and 4 or -1 clears the selection.
  combo->setCurrentIndex(position >= 0 && position < combo->count() ? position : -1);
}

std::int16_t ReadComboIndex(const QComboBox* combo) {
  return static_cast<std::int16_t>(combo->currentIndex());
}

QComboBox* MakeFormatCombo(const char* id, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(id));
  combo->setEditable(false);
  // Items follow the order of kOutputFormatNames, so the position read back is the index in that
  // table.
  for (const char* name : kOutputFormatNames) combo->addItem(QString::fromLatin1(name));
  // Qt selects the first item added to an empty list; this clears it again.
  combo->setCurrentIndex(-1);
  return combo;
}

QPushButton* MakeButton(const char* text, const char* id, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(id));
  return button;
}

}  // namespace dlgx
