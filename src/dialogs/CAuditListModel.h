#pragma once

#include <QAbstractTableModel>

class AuditViewModel;

// Shows the entries of an AuditViewModel that pass its filter, one row each in the order of the
// chain, in the columns No., Time, User, Event and Details; the entries from a break of the chain
// on in red. The view asks only for the rows it
// paints, so a month of a busy laboratory opens at once once it is read.
class CAuditListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kSeq, kTime, kWho, kEvent, kDetails, kColumns };

  explicit CAuditListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // The entries to show (null for none); the list shows them anew.
  void SetSource(const AuditViewModel* source);
  // The filter changed.
  void Refresh();

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;

 private:
  const AuditViewModel* m_source = nullptr;
};
