#pragma once

#include <QAbstractTableModel>

#include "output/MultiCalcRecords.h"

// The records of a MultiCalc file as a table, one column per field of the record: the sample
// (field 3 of the counter's line), its position (field 4), value A, its square root, value B
// and its square root; the missing-value marker shows as an empty cell. Each column's tool tip
// says where in the counter's line and the record its value comes from. Row headers count the
// records from 1.
class MultiCalcTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRecords(MultiCalcRecords records);
  [[nodiscard]] const MultiCalcRecords& Records() const { return m_records; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  MultiCalcRecords m_records;
};
