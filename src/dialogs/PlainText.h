#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Texts that come from outside the program (file names, paths, log entries, counter lines)
// shown so that every character reads as itself. Qt takes a text that looks like HTML as HTML
// wherever the text format is left to it: labels and message boxes are set to plain text, and a
// place whose format Qt decides (a tool tip, a message box's informative text) gets the text
// escaped.

// For a place whose format Qt decides: `text` as it is when it cannot be taken for HTML, else
// HTML that shows its characters (line breaks kept).
[[nodiscard]] QString ShownAsItIs(const QString& text);

// A message box with a plain text; returns the button pressed.
QMessageBox::StandardButton PlainMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text);
