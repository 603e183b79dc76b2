#pragma once

#include <QString>
#include <Qt>

#include <string>

class QApplication;

// The look every dialog and message box of the program shares: light grey, RGB(192, 192, 192),
// with black text. Set once at start-up, before any window exists.
void ApplyDialogColours(QApplication& application);

// Text from the core (bytes) for the screen: UTF-8 where it is valid UTF-8 (file names on this
// system), Latin-1 otherwise (what the counter sends).
[[nodiscard]] QString FromCoreText(const std::string& text);

// The frame of every dialog and message box: a title with a close button, no minimise or
// maximise button.
[[nodiscard]] Qt::WindowFlags DialogWindowFlags();

// The program's name and version for Qt. No application display name is set: Qt would add it
// to every window title on X11 ("... — Quorvix Monitor"), and the titles are the program's own.
void SetApplicationIdentity();
