#include "frame/FiledProtocolsModel.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

#include "dialogs/PlainText.h"

bool FiledProtocolsModel::SetFiles(const std::vector<FiledFile>& next) {
  const bool sameRows =
      next.size() == m_rows.size() &&
      std::equal(next.begin(), next.end(), m_rows.begin(),
                 [](const FiledFile& a, const FiledFile& b) { return a.strPath == b.strPath; });
  if (!sameRows) {
    beginResetModel();
    m_rows = next;
    endResetModel();
    return true;
  }
  // The same files in the same order, some of them grown: those rows change in place.
  bool changed = false;
  for (std::size_t i = 0; i < next.size(); ++i) {
    const FiledFile& was = m_rows[i];
    const FiledFile& now = next[i];
    const bool same = was.nSize == now.nSize && was.nModified == now.nModified &&
                      was.nCount == now.nCount && was.strFormat == now.strFormat &&
                      was.nPartialBytes == now.nPartialBytes && was.bPending == now.bPending &&
                      was.bTooLargeToCount == now.bTooLargeToCount;
    m_rows[i] = now;
    const int row = static_cast<int>(i);
    if (!same) {
      changed = true;
      emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
  }
  return changed;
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

QString FiledProtocolsModel::SizeText(std::int64_t nBytes) {
  return QLocale().formattedDataSize(nBytes, 1, QLocale::DataSizeSIFormat);
}

QString FiledProtocolsModel::DateText(std::int64_t nSecondsSince1970) {
  const QDateTime time = QDateTime::fromSecsSinceEpoch(nSecondsSince1970);
  const QLocale locale;
  // The C locale's own short form ("25 Dec 2026") would read differently in every lab.
  if (locale.language() == QLocale::C) return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return locale.toString(time, QLocale::ShortFormat);
}

QString FiledProtocolsModel::TypicalText(int column) {
  switch (column) {
    case kName: return QStringLiteral("05052100.TXT");
    case kFormat: return QStringLiteral("MultiCalc dual");
    case kDate: return DateText(QDateTime::currentSecsSinceEpoch());
    case kSize: return SizeText(999900);
    case kCount: return tr("%1 records").arg(99999) + tr(" + part");
    default: return {};
  }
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
  if (role == Qt::ToolTipRole) {
    QString tip = QString::fromStdString(file->strPath);
    if (index.column() == kSize) tip = tr("%1 bytes").arg(QLocale().toString(file->nSize));
    if (index.column() == kCount && file->bTooLargeToCount) {
      tip = tr("Text files over %1 are not read to count their lines.")
                .arg(SizeText(FiledScanLimits{}.nCountUpTo));
    }
    return ShownAsItIs(tip);
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kProtocol:
      return file->nProtocol == 0 ? tr("fallback") : QString::fromStdString(file->strFolder);
    case kName: return QString::fromStdString(file->strName);
    case kFormat: return QString::fromStdString(file->strFormat);
    case kDate: return DateText(file->nModified);
    case kSize: return SizeText(file->nSize);
    case kCount: {
      if (file->bTooLargeToCount) return tr("not counted");
      if (file->bPending) return tr("counting...");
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
