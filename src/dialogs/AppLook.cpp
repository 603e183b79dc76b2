/*
 * Sets the look and identity the dialogs share and turns core bytes into screen text. The palette
 * is registered by widget class, so other top-level windows keep their own colours.
 */
#include "dialogs/AppLook.h"

#include <QApplication>
#include <QPalette>
#include <QStringDecoder>

void ApplyDialogColours(QApplication& application) {
  QPalette grey = QApplication::palette();
  const QColor background(192, 192, 192);
  const QColor text(0, 0, 0);
  // The Disabled group is left as inherited, so disabled controls can still look different.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    grey.setColor(group, QPalette::Window, background);
    grey.setColor(group, QPalette::Button, background);
    grey.setColor(group, QPalette::WindowText, text);
    grey.setColor(group, QPalette::ButtonText, text);
    grey.setColor(group, QPalette::Text, text);
  }
  // Class palettes reach every dialog subclass and, through palette propagation, the
  // controls inside them.
  application.setPalette(grey, "QDialog");
  application.setPalette(grey, "QMessageBox");
}

QString FromCoreText(const std::string& text) {
  // Stateless makes a sequence cut off at the end count as an error, so such a text also falls
  // back to Latin-1 as a whole.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

Qt::WindowFlags DialogWindowFlags() {
  // CustomizeWindowHint turns off the default title bar hints, leaving those named here.
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint;
}

void SetApplicationIdentity() {
  QApplication::setApplicationName(QStringLiteral("quorvix"));
  QApplication::setApplicationVersion(QStringLiteral(QUORVIX_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quorvix"));
}
