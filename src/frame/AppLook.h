#pragma once

#include <QString>

#include <string>

class QApplication;

// The look every dialog and message box of the program shares: light grey, RGB(192, 192, 192),
// with black text. Set once at start-up, before any window exists.
void ApplyDialogColours(QApplication& application);

// Text from the core (bytes) for the screen: UTF-8 where it is valid UTF-8 (file names on this
// system), Latin-1 otherwise (what the counter sends).
[[nodiscard]] QString FromCoreText(const std::string& text);
