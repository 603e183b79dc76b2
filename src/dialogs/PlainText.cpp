/*
 * Keeps text from being read as markup, by escaping it or by fixing the format to plain.
 */
#include "dialogs/PlainText.h"

#include <QTextDocument>

QString ShownAsItIs(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // Without pre-wrap, HTML would also collapse runs of blanks.
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

QMessageBox::StandardButton PlainMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
