/*
 * Shows the audit journal in a filtered list while a worker thread does the reading. OnInitDialog
 * creates the view model and starts the thread; its finished signal brings control back to the
 * window's thread in OnLoaded, which fills the filters, hands the view model to the list and
 * applies the first filter. After that, OnFilterChanged drives the list. Both threads use the view
 * model without a lock, so the window leaves it alone until the reading has ended.
 */
#include "dialogs/CAuditDlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

#include "audit/AuditViewModel.h"
#include "dialogs/CAuditListModel.h"
#include "dialogs/DialogExchange.h"

namespace {

// Numbers are grouped the English way whatever the system's locale. The noun follows the total,
// not the shown count: "0 of 1 entry shown".
QString ShownText(std::size_t shown, std::size_t all) {
  const QLocale english(QLocale::English);
  return QStringLiteral("%1 of %2 %3 shown")
      .arg(english.toString(static_cast<qulonglong>(shown)),
           english.toString(static_cast<qulonglong>(all)),
           all == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

}  // namespace

CAuditDlg::CAuditDlg(IFileSystem& files, QWidget* parent) : CQuorvixDialog(parent), m_files(files) {
  setObjectName(QStringLiteral("auditDlg"));
  setWindowTitle(QStringLiteral("Audit trail"));
  setSizeGripEnabled(true);

  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("auditStatus"));
  m_status->setTextFormat(Qt::PlainText);
  m_status->setWordWrap(true);
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

  m_events = new QComboBox(this);
  m_events->setObjectName(QStringLiteral("auditEvents"));
  m_events->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_days = new QComboBox(this);
  m_days->setObjectName(QStringLiteral("auditDays"));
  m_days->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_shown = new QLabel(this);
  m_shown->setObjectName(QStringLiteral("auditShown"));
  auto* eventCaption = new QLabel(QStringLiteral("&Event:"), this);
  eventCaption->setBuddy(m_events);
  auto* dayCaption = new QLabel(QStringLiteral("&Day:"), this);
  dayCaption->setBuddy(m_days);
  auto* filters = new QHBoxLayout;
  filters->addWidget(eventCaption);
  filters->addWidget(m_events);
  filters->addSpacing(12);
  filters->addWidget(dayCaption);
  filters->addWidget(m_days);
  filters->addStretch(1);
  filters->addWidget(m_shown);

  m_list = new QTreeView(this);
  m_list->setObjectName(QStringLiteral("auditList"));
  m_list->setRootIsDecorated(false);
  // Equal heights let the view measure one row and reuse the result, which matters for a long
  // journal.
  m_list->setUniformRowHeights(true);
  m_list->setAlternatingRowColors(true);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setMinimumSize(760, 360);
  // The dialog owns the list model; setModel takes no ownership.
  m_pListModel = new CAuditListModel(this);
  m_list->setModel(m_pListModel);
  // Widths from the font, never from the rows: measuring 100,000 rows would stop the window.
  const QFontMetrics metrics(m_list->font());
  // A column is as wide as its sample in the list's font plus 16 pixels. The samples set a
  // starting width, not a limit on the text.
  const auto width = [&metrics](const char* sample) {
    return metrics.horizontalAdvance(QString::fromLatin1(sample)) + 16;
  };
  QHeaderView* header = m_list->header();
  header->setStretchLastSection(true);
  header->resizeSection(CAuditListModel::kSeq, width("0000000"));
  header->resizeSection(CAuditListModel::kTime, width("2026-12-25 15:02:33 +01:00"));
  header->resizeSection(CAuditListModel::kWho, width("laboratory@bench-1"));
  header->resizeSection(CAuditListModel::kEvent, width("log-entries-deleted"));

  auto* close = dlgx::MakeButton("Close", "2", this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_status);
  layout->addLayout(filters);
  layout->addWidget(m_list, 1);
  layout->addLayout(buttons);

  connect(m_events, &QComboBox::currentIndexChanged, this, &CAuditDlg::OnFilterChanged);
  connect(m_days, &QComboBox::currentIndexChanged, this, &CAuditDlg::OnFilterChanged);
}

CAuditDlg::~CAuditDlg() {
  // The reading thread uses the model and the file system: it ends before they do.
  if (m_pLoader != nullptr) {
    // Blocks until Load returns, as nothing here interrupts it. The thread object has no parent,
    // hence the delete below.
    m_pLoader->wait();
    delete m_pLoader;
  }
  // The list and its model are child objects, destroyed by the base class after m_pModel has gone.
  // Detaching both here keeps them from reading a destroyed view model.
  m_list->setModel(nullptr);
  m_pListModel->SetSource(nullptr);
}

void CAuditDlg::OnInitDialog() {
  CQuorvixDialog::OnInitDialog();
  // Built here and not in the constructor, because the caller fills m_strDataDir in between.
  m_pModel = std::make_unique<AuditViewModel>(m_files, m_strDataDir);
  m_status->setText(QStringLiteral("Reading the audit trail..."));
  m_events->setEnabled(false);
  m_days->setEnabled(false);
  // The thread works through a plain pointer, so m_pModel must stay in place until it has
  // finished.
  AuditViewModel* model = m_pModel.get();
  m_pLoader = QThread::create([model] { model->Load(); });
  // Connected before the start, so that even a very short reading cannot finish unnoticed.
  connect(m_pLoader, &QThread::finished, this, &CAuditDlg::OnLoaded);
  m_pLoader->start();
}

void CAuditDlg::OnLoaded() {
  // Clearing a combo box and adding its first item change the current index. The blockers keep
  // that from running OnFilterChanged on half-filled filters; it is called once by hand below.
  const QSignalBlocker blockEvents(m_events);
  const QSignalBlocker blockDays(m_days);
  m_events->clear();
  m_events->addItem(QStringLiteral("All events"), QString());
  for (const std::string& event : m_pModel->Events()) {
    const QString text = QString::fromStdString(event);
    // The filter value travels as item data beside the caption, so OnFilterChanged need not
    // recognise the "All" captions.
    m_events->addItem(text, text);
  }
  m_days->clear();
  m_days->addItem(QStringLiteral("All days"), QString());
  for (const std::string& day : m_pModel->Days()) {
    const QString text = QString::fromStdString(day);
    m_days->addItem(text, text);
  }
  m_events->setEnabled(true);
  m_days->setEnabled(true);
  m_status->setText(QString::fromStdString(m_pModel->StatusText()));
  if (!m_pModel->Chain().whole) m_status->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
  // Raised before OnFilterChanged, which returns at once without it. Loaded is emitted last, so a
  // listener finds the filters, rows and count ready.
  m_bLoaded = true;
  m_pListModel->SetSource(m_pModel.get());
  OnFilterChanged();
  emit Loaded();
}

void CAuditDlg::OnFilterChanged() {
  if (!m_bLoaded) return;
  m_pModel->SetFilter(m_events->currentData().toString().toStdString(),
                      m_days->currentData().toString().toStdString());
  // SetFilter changes the rows without telling the view, so the reset must follow before the list
  // is painted or scrolled.
  m_pListModel->Refresh();
  m_shown->setText(ShownText(m_pModel->ShownCount(), m_pModel->EntryCount()));
  m_list->scrollToBottom();
}
