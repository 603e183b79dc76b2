/*
 * Presents the audit view model's shown rows to a Qt view, fetching each on demand instead of
 * keeping a copy. The source is a plain pointer that must outlive its use here or be cleared
 * through SetSource. Its filter changes out of Qt's sight, so Refresh has to follow each change.
 */
#include "dialogs/CAuditListModel.h"

#include <QColor>

#include "audit/AuditViewModel.h"
#include "dialogs/PlainText.h"

void CAuditListModel::SetSource(const AuditViewModel* source) {
  beginResetModel();
  m_source = source;
  endResetModel();
}

void CAuditListModel::Refresh() {
  // An empty reset is enough: the source has already changed, and the view drops its old indexes
  // and selection and asks again.
  beginResetModel();
  endResetModel();
}

int CAuditListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is an entry, and entries have no children.
  if (parent.isValid() || m_source == nullptr) return 0;
  return static_cast<int>(m_source->ShownCount());
}

int CAuditListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant CAuditListModel::data(const QModelIndex& index, int role) const {
  // The row is checked against the current count, since a shorter filter result can leave an older
  // index past the end.
  if (m_source == nullptr || !index.isValid() || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= m_source->ShownCount()) {
    return {};
  }
  if (role == Qt::TextAlignmentRole && index.column() == kSeq) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  // Views ask for many roles per cell, such as fonts and icons; those leave here before a row is
  // fetched.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole) return {};
  const AuditViewModel::Row row = m_source->ShownRow(static_cast<std::size_t>(index.row()));
  // From the break of the chain on, an entry reads in red and its tip says why.
  if (role == Qt::ForegroundRole) return row.checked ? QVariant() : QVariant(QColor(0xb0, 0, 0));
  if (role == Qt::ToolTipRole) {
    // The journal's texts (file names among them) read as their characters.
    const QString shown = data(index, Qt::DisplayRole).toString();
    return ShownAsItIs(row.checked ? shown
                                    : QStringLiteral("Unchecked: after the break of the chain\n") + shown);
  }
  switch (index.column()) {
    case kSeq: return QString::number(row.seq);
    case kTime: return QString::fromStdString(row.time);
    case kWho: return QString::fromStdString(row.who);
    case kEvent: return QString::fromStdString(row.event);
    case kDetails: return QString::fromStdString(row.details);
    default: return {};
  }
}

QVariant CAuditListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kSeq: return QStringLiteral("No.");
    case kTime: return QStringLiteral("Time");
    case kWho: return QStringLiteral("User");
    case kEvent: return QStringLiteral("Event");
    case kDetails: return QStringLiteral("Details");
    default: return {};
  }
}
