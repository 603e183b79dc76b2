#include "frame/MultiCalcTableModel.h"

void MultiCalcTableModel::SetRecords(MultiCalcRecords records) {
  beginResetModel();
  m_records = std::move(records);
  endResetModel();
}

int MultiCalcTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_records.records.size());
}

int MultiCalcTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kMultiCalcColumnNames.size());
}

QVariant MultiCalcTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const auto texts =
      MultiCalcColumnTexts(m_records.records[static_cast<std::size_t>(index.row())]);
  return QString::fromStdString(texts[static_cast<std::size_t>(index.column())]);
}

QVariant MultiCalcTableModel::headerData(int section, Qt::Orientation orientation,
                                         int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return QString::fromLatin1(kMultiCalcColumnNames[static_cast<std::size_t>(section)]);
}
