/*
 * Adapts a LogViewerModel to Qt's list view without copying entries: rowCount and data ask the
 * source at each call. It does not notice changes by itself, so whoever changes the source calls
 * Refresh afterwards, and the source must outlive its use here.
 */
#include "dialogs/CLogListModel.h"

#include "dialogs/DialogExchange.h"
#include "dialogs/PlainText.h"
#include "eventlog/LogViewerModel.h"

void CLogListModel::SetSource(const LogViewerModel* source) {
  beginResetModel();
  m_source = source;
  endResetModel();
}

// An empty reset is enough because nothing is cached; the view drops its selection and asks again.
void CLogListModel::Refresh() {
  beginResetModel();
  endResetModel();
}

int CLogListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || m_source == nullptr) return 0;
  return static_cast<int>(m_source->ItemCount());
}

QVariant CLogListModel::data(const QModelIndex& index, int role) const {
  if (m_source == nullptr || !index.isValid() || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= m_source->ItemCount()) {
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const QString text = dlgx::FromBytes(m_source->ItemText(static_cast<std::size_t>(index.row())));
  // An entry read from a shared log may hold anything: its tip shows it as its characters.
  return role == Qt::ToolTipRole ? ShownAsItIs(text) : text;
}
