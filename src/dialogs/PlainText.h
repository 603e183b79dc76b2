#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Texts that come from outside the program (file names, paths, log entries, counter lines)
// shown so that every character reads as itself. Qt takes a text that looks like HTML as HTML
// wherever the text format is left to it: labels and message boxes are set to plain text, and a
// tool tip, which has no format of its own, is escaped.

// The tool tip that shows `text` as it is (the text itself when it cannot be taken for HTML).
[[nodiscard]] QString PlainToolTip(const QString& text);

// A message box with a plain text; returns the button pressed.
QMessageBox::StandardButton PlainMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text);
