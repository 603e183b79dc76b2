/*
 * Presents decoded MultiCalc records to Qt views as a flat, read-only table. SetRecords replaces
 * the whole content; after that the views ask for row and column counts, cell texts and headers.
 * Cell texts come from MultiCalcColumnTexts and headers from kColumns, so both must keep the same
 * column order.
 */
#include "frame/MultiCalcTableModel.h"

#include <QtGlobal>

#include <array>

namespace {

// In the order of MultiCalcColumnTexts.
struct ColumnName {
  // Both texts are kept untranslated and go through tr in headerData, so the context named in
  // QT_TRANSLATE_NOOP has to be this class's name.
  const char* name;
  const char* origin;
};
constexpr std::array<ColumnName, 6> kColumns = {{
    {QT_TRANSLATE_NOOP("MultiCalcTableModel", "sample"),
     QT_TRANSLATE_NOOP("MultiCalcTableModel",
                       "Field 3 of the counter's line (the sample number), bytes 2 to 3 of the record")},
    {QT_TRANSLATE_NOOP("MultiCalcTableModel", "position"),
     QT_TRANSLATE_NOOP("MultiCalcTableModel",
                       "Field 4 of the counter's line (the position), bytes 36 to 37 of the record")},
    {QT_TRANSLATE_NOOP("MultiCalcTableModel", "value A"),
     QT_TRANSLATE_NOOP("MultiCalcTableModel",
                       "Field 5 of the counter's line, bytes 8 to 11 (and again 16 to 19) of the record")},
    {QT_TRANSLATE_NOOP("MultiCalcTableModel", "square root of A"),
     QT_TRANSLATE_NOOP("MultiCalcTableModel",
                       "The square root of value A (0 when A is not above 0), bytes 20 to 23")},
    {QT_TRANSLATE_NOOP("MultiCalcTableModel", "value B"),
     QT_TRANSLATE_NOOP("MultiCalcTableModel",
                       "Field 7 of the counter's line (MultiCalc dual only), bytes 12 to 15 and 24 to 27")},
    {QT_TRANSLATE_NOOP("MultiCalcTableModel", "square root of B"),
     QT_TRANSLATE_NOOP("MultiCalcTableModel",
                       "The square root of value B (MultiCalc dual only), bytes 28 to 31")},
}};
// Stops the build when a column is added on one side only. It compares the counts, not the order.
static_assert(kColumns.size() == kMultiCalcColumnNames.size());

}  // namespace

void MultiCalcTableModel::SetRecords(MultiCalcRecords records) {
  // The swap has to lie between the two reset calls, so that views drop their old indexes and read
  // the new row count.
  beginResetModel();
  m_records = std::move(records);
  endResetModel();
}

int MultiCalcTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children; without the 0 a view could take the
  // table for a tree.
  return parent.isValid() ? 0 : static_cast<int>(m_records.records.size());
}

int MultiCalcTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant MultiCalcTableModel::data(const QModelIndex& index, int role) const {
  // An index kept from a longer set of records may lie past the last row; it yields an empty value
  // instead of a read beyond the vector.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  // The texts of the whole record are made for each cell asked for, which is why the other roles
  // are answered before this point.
  const auto texts =
      MultiCalcColumnTexts(m_records.records[static_cast<std::size_t>(index.row())]);
  return QString::fromStdString(texts[static_cast<std::size_t>(index.column())]);
}

QVariant MultiCalcTableModel::headerData(int section, Qt::Orientation orientation,
                                         int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Row headers need no lookup: section 0 shows 1. They have no tool tip.
  if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
  if (section < 0 || section >= columnCount()) return {};
  const ColumnName& column = kColumns[static_cast<std::size_t>(section)];
  return role == Qt::DisplayRole ? tr(column.name) : tr(column.origin);
}
