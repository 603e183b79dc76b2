/*
 * Shows the event log for viewing and deleting. A LogViewerModel loads, holds and saves the
 * entries, and a CLogListModel presents them to the list view through a plain pointer.
 * OnInitDialog creates and loads the first; the delete handlers change it in memory, and accept
 * saves it. Each such step is followed by a reset of the list model, so that the view does not
 * work with outdated rows.
 */
#include "dialogs/CLogDlg.h"

#include <vector>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/CLogListModel.h"
#include "dialogs/DialogExchange.h"
#include "platform/UserInterface.h"

CLogDlg::CLogDlg(IFileSystem& files, IUserInterface& ui, QWidget* parent)
    : CQuorvixDialog(parent), m_files(files), m_ui(ui) {
  setObjectName(QStringLiteral("112"));
  setWindowTitle(QStringLiteral("Log"));

  m_listLog = new QListView(this);
  m_listLog->setObjectName(QStringLiteral("1051"));
  m_listLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_listLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lets the view measure one row and use its height for the rest, which matters with thousands of
  // entries.
  m_listLog->setUniformItemSizes(true);
  m_listLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_listLog->setMinimumSize(430, 260);
  m_pListModel = new CLogListModel(this);
  m_listLog->setModel(m_pListModel);

  // The captions stand over the two parts of each entry's text: the time stamp and the event.
  auto* timeCaption = new QLabel(QStringLiteral("Time"), this);
  auto* eventCaption = new QLabel(QStringLiteral("Event"), this);
  const int stampWidth = QFontMetrics(m_listLog->font()).horizontalAdvance(QStringLiteral("00/00/00 00:00:00  "));
  timeCaption->setFixedWidth(stampWidth + m_listLog->frameWidth() + 4);
  auto* captions = new QHBoxLayout;
  captions->setSpacing(0);
  captions->addWidget(timeCaption);
  captions->addWidget(eventCaption, 1);

  const OkCancel okCancel = MakeOkCancel();
  auto* remove = dlgx::MakeButton("Delete", "1053", this);
  auto* removeAll = dlgx::MakeButton("Delete All", "1054", this);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {okCancel.ok, remove, removeAll, okCancel.cancel}) buttons->addWidget(button);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(captions);
  layout->addWidget(m_listLog, 1);
  layout->addLayout(buttons);

  connect(remove, &QPushButton::clicked, this, &CLogDlg::OnDelete);
  connect(removeAll, &QPushButton::clicked, this, &CLogDlg::OnDeleteAll);
}

// m_pModel is destroyed before the base class deletes the child widgets, so the view and the list
// model would be left with a dangling source. Detaching the view first keeps the reset in
// SetSource from reaching it.
CLogDlg::~CLogDlg() {
  m_listLog->setModel(nullptr);
  m_pListModel->SetSource(nullptr);
}

void CLogDlg::OnInitDialog() {
  CQuorvixDialog::OnInitDialog();
  // Created here and not in the constructor, because the caller sets the file and the limit in
  // between.
  m_pModel = std::make_unique<LogViewerModel>(m_files, m_strLogFile, m_bLimitLog, m_nLimitNumber);
  const LogViewerModel::Status status = m_pModel->Load();
  m_nEntryCount = m_pModel->EntryCount();
  m_pListModel->SetSource(m_pModel.get());
  // Comes after the list is filled: a failed load is reported, but the dialog stays open with what
  // the model holds.
  Report(status);
}

void CLogDlg::Report(LogViewerModel::Status status) {
  if (status == LogViewerModel::Status::kOk) return;
  (void)m_ui.MessageBoxWithDetails(LogViewerModel::MessageText(status),
                                   m_pModel ? m_pModel->ErrorDetails() : std::string(),
                                   MsgButtons::kOkCancel, MsgIcon::kStop);
}

// The row numbers are collected first and handed over together, because each removal shifts the
// rows below: with rows 2 and 5 selected, removing row 2 alone would turn row 5 into row 4. The
// selection model promises no order for them.
void CLogDlg::OnDelete() {
  if (!m_pModel) return;
  const QModelIndexList selected = m_listLog->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  std::vector<std::size_t> rows;
  rows.reserve(static_cast<std::size_t>(selected.size()));
  for (const QModelIndex& index : selected) rows.push_back(static_cast<std::size_t>(index.row()));
  m_pModel->DeleteItems(rows);
  m_pListModel->Refresh();
}

void CLogDlg::OnDeleteAll() {
  if (!m_pModel) return;
  m_pModel->DeleteAll();
  m_pListModel->Refresh();
}

void CLogDlg::accept() {
  if (m_pModel) {
    const LogViewerModel::Status status = m_pModel->Save();
    // The deletion results are taken only from a successful save, so after a failed one
    // m_nDeletedSaved still says 0.
    if (status == LogViewerModel::Status::kOk) {
      m_nDeletedSaved = m_pModel->DeletedCount();
      m_strFirstDeleted = m_pModel->FirstDeletedText();
      m_strLastDeleted = m_pModel->LastDeletedText();
    }
    // The list stays on screen behind the message box, so it is reset before Report.
    m_pListModel->Refresh();
    Report(status);
  }
  CQuorvixDialog::accept();
}
