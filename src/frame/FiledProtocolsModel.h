#pragma once

#include <QAbstractTableModel>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "output/FiledProtocolList.h"
#include "seal/SealCache.h"

class IFileSystem;

// The list of filed protocols as a table: protocol, name, format, date, size, lines or
// records, seal; newest first, as FiledProtocolList keeps it. The rows are handed in whole
// (SetFiles), so that the folders can be looked at away from the window's thread. A column is
// one enumerator before kColumns and one case in data() and headerData().
class FiledProtocolsModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kProtocol, kName, kFormat, kDate, kSize, kCount, kSeal, kColumns };
  // A file up to this size is checked against its seal on the window's thread (a few
  // milliseconds at most); a bigger one on a thread of the pool, the cell saying "checking"
  // meanwhile. Either is checked again only when the file or its seal changed.
  static constexpr std::int64_t kSealCheckHere = std::int64_t{1} << 20;

  // `files` serves the seal checks made on the window's thread.
  explicit FiledProtocolsModel(IFileSystem& files, QObject* parent = nullptr);

  // The files of a new look at the folders; true when the rows changed. The same files in the
  // same order change in place, anything else resets the model.
  bool SetFiles(const std::vector<FiledFile>& files);
  [[nodiscard]] const FiledFile* FileAt(int row) const;
  // The row of a path, -1 when it is not listed.
  [[nodiscard]] int RowOf(const std::string& path) const;

  // A usual text of the column's cells, so that a view can be made wide enough before it has
  // rows; empty for a column whose header is its widest text.
  [[nodiscard]] static QString TypicalText(int column);
  // A size as people read it: "87 bytes", "2.3 kB", "8.6 GB", in the locale's digits.
  [[nodiscard]] static QString SizeText(std::int64_t nBytes);
  // A modification time in the locale's short form; ISO 8601 under the C locale.
  [[nodiscard]] static QString DateText(std::int64_t nSecondsSince1970);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  IFileSystem& m_files;
  std::vector<FiledFile> m_rows;  // what the views see, replaced only between the signals

  // ---- The seal column ----
  [[nodiscard]] static SealCache::Key SealKeyOf(const FiledFile& file);
  void CheckSeals();
  void StartSealCheck(const FiledFile& file);
  SealCache m_seals;
  std::set<std::string> m_checking;  // files a thread of the pool checks now
};
