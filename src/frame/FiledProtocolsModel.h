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
// records, seal; newest first, as FiledProtocolList keeps it.
class FiledProtocolsModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kProtocol, kName, kFormat, kDate, kSize, kCount, kSeal, kColumns };
  // A file up to this size is checked against its seal on the window's thread (a few
  // milliseconds at most); a bigger one on a thread of the pool, the cell saying "checking"
  // meanwhile. Either is checked again only when the file or its seal changed.
  static constexpr std::int64_t kSealCheckHere = std::int64_t{1} << 20;

  FiledProtocolsModel(IFileSystem& files, QObject* parent = nullptr);

  // Looks at the data directory (and the fallback file) again; a changed data directory
  // starts a new list. True when the rows changed.
  bool Refresh(const std::string& dataDir, const std::string& fallbackPath);
  [[nodiscard]] const FiledFile* FileAt(int row) const;
  // The row of a path, -1 when it is not listed.
  [[nodiscard]] int RowOf(const std::string& path) const;
  [[nodiscard]] const FiledProtocolList* List() const { return m_list.get(); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  IFileSystem& m_files;
  std::unique_ptr<FiledProtocolList> m_list;
  std::string m_strFallback;
  std::vector<FiledFile> m_rows;  // what the views see, replaced only between the signals

  // ---- The seal column ----
  [[nodiscard]] static SealCache::Key SealKeyOf(const FiledFile& file);
  void CheckSeals();
  void StartSealCheck(const FiledFile& file);
  SealCache m_seals;
  std::set<std::string> m_checking;  // files a thread of the pool checks now
};
