/*
 * Shows a list of filed files as a flat, read-only table and works out the state of each file's
 * seal. SetFiles takes a finished listing, changes the rows in place or resets the model, and then
 * has the seals checked. Small files are checked at once and larger ones on a pool thread, whose
 * answer is queued back to the application's thread. Until an answer is stored under the file's
 * present key, data() shows the seal as being checked.
 */
#include "frame/FiledProtocolsModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

#include "dialogs/PlainText.h"
#include "platform/PosixFileSystem.h"

FiledProtocolsModel::FiledProtocolsModel(IFileSystem& files, QObject* parent)
    : QAbstractTableModel(parent), m_files(files) {}

bool FiledProtocolsModel::SetFiles(const std::vector<FiledFile>& next) {
  // The sizes are compared first because std::equal reads as many entries from m_rows as next
  // holds. One new file at the top shifts the others, so it resets the model; two empty lists
  // count as the same rows.
  const bool sameRows =
      next.size() == m_rows.size() &&
      std::equal(next.begin(), next.end(), m_rows.begin(),
                 [](const FiledFile& a, const FiledFile& b) { return a.strPath == b.strPath; });
  if (!sameRows) {
    beginResetModel();
    m_rows = next;
    // Inside the reset, so that the seals of small files are stored before the views read the new
    // rows.
    CheckSeals();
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
                      was.bTooLargeToCount == now.bTooLargeToCount &&
                      SealKeyOf(was) == SealKeyOf(now);
    // Stored before the signal, since a view told of the change may read the row at once.
    m_rows[i] = now;
    const int row = static_cast<int>(i);
    if (!same) {
      changed = true;
      emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
  }
  CheckSeals();
  return changed;
}

// ---- The seal column ----

SealCache::Key FiledProtocolsModel::SealKeyOf(const FiledFile& file) {
  // Made from the listing's own fields, so comparing keys reads no file. A change of size or time,
  // of the file or of its seal, gives a different key.
  return SealCache::Key{file.nSize, file.nModified, file.bSeal, file.nSealSize, file.nSealModified};
}

void FiledProtocolsModel::CheckSeals() {
  std::set<std::string> listed;
  for (const FiledFile& file : m_rows) {
    listed.insert(file.strPath);
    const SealCache::Key key = SealKeyOf(file);
    seal::SealState state{};
    if (m_seals.Find(file.strPath, key, state)) continue;
    if (file.nSize <= kSealCheckHere) {
      m_seals.Store(file.strPath, key, seal::CheckSeal(m_files, file.strPath).state);
    } else {
      StartSealCheck(file);
    }
  }
  // Drops the results of files no longer listed, so that the cache does not grow with each folder
  // ever shown.
  m_seals.Keep(listed);
}

void FiledProtocolsModel::StartSealCheck(const FiledFile& file) {
  // One check per path at a time. A file that changed while its check runs is not queued here; the
  // CheckSeals at the end of that check finds its new key unanswered and starts again.
  if (!m_checking.insert(file.strPath).second) return;
  // The pool's thread has a file system of its own and touches nothing of the model; the
  // answer is handed to the window's thread, where the model, if it is still there, takes it.
  QPointer<FiledProtocolsModel> model(this);
  // Copies, because SetFiles may replace m_rows before the thread is done.
  const std::string path = file.strPath;
  const SealCache::Key key = SealKeyOf(file);
  QThreadPool::globalInstance()->start([model, path, key] {
    PosixFileSystem files;
    const seal::SealState state = seal::CheckSeal(files, path).state;
    // Queued to the application object and not to the model, which may be destroyed meanwhile. The
    // pointer is tested only there, on the thread the model lives on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, path, key, state] {
          if (!model) return;
          // Has to come before CheckSeals below, which could not start another check of this path
          // while it is still marked.
          model->m_checking.erase(path);
          model->m_seals.Store(path, key, state);
          // Looked up again by path: the row may have moved or gone since the check began.
          const int row = model->RowOf(path);
          if (row >= 0) emit model->dataChanged(model->index(row, kSeal), model->index(row, kSeal));
          // The file changed while it was checked: check what it is now.
          model->CheckSeals();
        },
        Qt::QueuedConnection);
  });
}

// The pointer goes into m_rows and holds only until the next SetFiles. A row of -1, as RowOf gives
// for an unlisted path, yields null.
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
    // Gives "999.9 kB" in an English locale, about as wide as a size with one decimal gets.
    case kSize: return SizeText(999900);
    case kCount: return tr("%1 records").arg(99999) + tr(" + part");
    case kSeal: return QString::fromUtf8(seal::SealStateText(seal::SealState::kChanged));
    default: return {};
  }
}

int FiledProtocolsModel::rowCount(const QModelIndex& parent) const {
  // No row has children, so a tree view shows the rows as a plain list.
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
      // Tested in this order because the count means nothing until the file has been counted.
      // After that, 12 records and some left-over bytes read "12 records + part".
      if (file->bTooLargeToCount) return tr("not counted");
      if (file->bPending) return tr("counting...");
      QString text = file->bRecords ? tr("%1 records").arg(file->nCount)
                                    : tr("%1 lines").arg(file->nCount);
      if (file->nPartialBytes != 0) text += tr(" + part");
      return text;
    }
    case kSeal: {
      seal::SealState state{};
      if (!m_seals.Find(file->strPath, SealKeyOf(*file), state)) return tr("checking");
      return QString::fromUtf8(seal::SealStateText(state));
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
    case kSeal: return tr("Seal");
    default: return {};
  }
}
