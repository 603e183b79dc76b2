#pragma once

#include <QAbstractListModel>

class LogViewerModel;

// Shows the items of a LogViewerModel in a list view: one row per item, top row newest, each
// entry's bytes shown one character per byte. The view asks only for the rows it paints, so
// a full log of 32767 entries opens at once.
class CLogListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit CLogListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // The items to show (null for none); the list shows them anew.
  void SetSource(const LogViewerModel* source);
  // The items changed (deleted, reloaded).
  void Refresh();

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  const LogViewerModel* m_source = nullptr;
};
