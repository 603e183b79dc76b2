#pragma once

#include <QAbstractTableModel>

#include "output/MultiCalcRecords.h"

// The records of a MultiCalc file as a table: field 3, field 4, value A and its root, value B
// and its root; the missing-value marker shows as an empty cell. Row headers count the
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
