#include "frame/FiledProtocolsModel.h"

#include <QDateTime>

#include <algorithm>

FiledProtocolsModel::FiledProtocolsModel(IFileSystem& files, QObject* parent)
    : QAbstractTableModel(parent), m_files(files) {}

bool FiledProtocolsModel::Refresh(const std::string& dataDir, const std::string& fallbackPath) {
  std::string dir = dataDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (!m_list || m_list->DataDir() != dir || m_strFallback != fallbackPath) {
    m_list = std::make_unique<FiledProtocolList>(m_files, dir, fallbackPath);
    m_strFallback = fallbackPath;
    (void)m_list->Refresh();
  } else if (!m_list->Refresh()) {
    return false;
  }
  const std::vector<FiledFile>& next = m_list->Files();
  const bool sameRows =
      next.size() == m_rows.size() &&
      std::equal(next.begin(), next.end(), m_rows.begin(),
                 [](const FiledFile& a, const FiledFile& b) { return a.strPath == b.strPath; });
  if (sameRows) {
    // The same files in the same order, some of them grown: those rows change in place.
    for (std::size_t i = 0; i < next.size(); ++i) {
      const FiledFile& was = m_rows[i];
      const FiledFile& now = next[i];
      const bool same = was.nSize == now.nSize && was.nModified == now.nModified &&
                        was.nCount == now.nCount && was.strFormat == now.strFormat &&
                        was.nPartialBytes == now.nPartialBytes;
      m_rows[i] = now;
      const int row = static_cast<int>(i);
      if (!same) emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
  } else {
    beginResetModel();
    m_rows = next;
    endResetModel();
  }
  return true;
}

const FiledFile* FiledProtocolsModel::FileAt(int row) const {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
  return &m_rows[static_cast<std::size_t>(row)];
}

int FiledProtocolsModel::RowOf(const std::string& path) const {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].strPath == path) return static_cast<int>(i);
  }
  return -1;
}

int FiledProtocolsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FiledProtocolsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant FiledProtocolsModel::data(const QModelIndex& index, int role) const {
  const FiledFile* file = FileAt(index.row());
  if (file == nullptr) return {};
  if (role == Qt::TextAlignmentRole) {
    return index.column() == kSize || index.column() == kCount
               ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
               : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (role == Qt::ToolTipRole) return QString::fromStdString(file->strPath);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kProtocol:
      return file->nProtocol == 0 ? tr("fallback") : QString::fromStdString(file->strFolder);
    case kName: return QString::fromStdString(file->strName);
    case kFormat: return QString::fromStdString(file->strFormat);
    case kDate:
      // The log's own form of a time stamp, whatever the locale.
      return QDateTime::fromSecsSinceEpoch(file->nModified).toString(QStringLiteral("MM/dd/yy hh:mm:ss"));
    case kSize: return QString::number(file->nSize);
    case kCount: {
      QString text = file->bRecords ? tr("%1 records").arg(file->nCount)
                                    : tr("%1 lines").arg(file->nCount);
      if (file->nPartialBytes != 0) text += tr(" + part");
      return text;
    }
    default: return {};
  }
}

QVariant FiledProtocolsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kProtocol: return tr("Protocol");
    case kName: return tr("Name");
    case kFormat: return tr("Format");
    case kDate: return tr("Date");
    case kSize: return tr("Size");
    case kCount: return tr("Lines / records");
    default: return {};
  }
}
