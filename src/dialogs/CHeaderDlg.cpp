/*
 * Edits a header text and a terminator for each output format. m_strHeaderText and m_nTermChoice
 * mirror what is on screen, while m_szHeader and m_nTerminator hold the values of all formats.
 * UpdateData moves data only between the controls and the mirror; the handlers copy it on to the
 * entry at m_nFormat. The event filter turns a focus loss of the edit box into OnKillfocusHeader,
 * so typed text is stored under the old format before another one can be chosen.
 */
#include "dialogs/CHeaderDlg.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/TextRules.h"
#include "dialogs/DialogExchange.h"
#include "platform/UserInterface.h"

CHeaderDlg::CHeaderDlg(IUserInterface& ui, QWidget* parent) : CQuorvixDialog(parent), m_ui(ui) {
  setObjectName(QStringLiteral("110"));
  setWindowTitle(QStringLiteral("Header"));

  auto* formatBox = new QGroupBox(QStringLiteral("Output format"), this);
  m_comboFormat = dlgx::MakeFormatCombo("1039", formatBox);
  auto* formatLayout = new QVBoxLayout(formatBox);
  formatLayout->addWidget(m_comboFormat);

  auto* editBox = new QGroupBox(QStringLiteral("Edit header string"), this);
  m_editHeader = new QLineEdit(editBox);
  m_editHeader->setObjectName(QStringLiteral("1038"));
  m_editHeader->setMinimumWidth(400);
  m_editHeader->installEventFilter(this);
  auto* tab = dlgx::MakeButton("Tab", "1041", editBox);
  // An auto-default button takes over Enter while it has the focus; Enter is meant for OK here.
  tab->setAutoDefault(false);
  const struct {
    const char* text;
    const char* id;
  } terms[] = {{"cr/lf", "1044"}, {"cr", "1043"}, {"none", "1042"}};
  auto* row = new QHBoxLayout;
  row->addWidget(tab);
  row->addSpacing(12);
  for (const auto& term : terms) {
    auto* radio = new QRadioButton(QString::fromLatin1(term.text), editBox);
    radio->setObjectName(QString::fromLatin1(term.id));
    m_radioTerm.push_back(radio);
    row->addWidget(radio);
  }
  row->addStretch(1);
  auto* clear = dlgx::MakeButton("Clear String", "1040", editBox);
  clear->setAutoDefault(false);
  row->addWidget(clear);
  auto* editLayout = new QVBoxLayout(editBox);
  editLayout->addWidget(m_editHeader);
  editLayout->addLayout(row);

  auto* layout = new QGridLayout(this);
  layout->addWidget(formatBox, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  layout->addLayout(MakeOkCancelColumn(Qt::AlignTop), 0, 1);
  layout->addWidget(editBox, 1, 0, 1, 2);

  // Setting the index from code does not emit activated, so showing the format in UpdateData does
  // not lead back into OnSelchangeFormat.
  connect(m_comboFormat, &QComboBox::activated, this, &CHeaderDlg::OnSelchangeFormat);
  connect(clear, &QPushButton::clicked, this, &CHeaderDlg::OnClearString);
  connect(tab, &QPushButton::clicked, this, &CHeaderDlg::OnTab);
  connect(m_radioTerm[0], &QRadioButton::clicked, this, &CHeaderDlg::OnTermCrLf);
  connect(m_radioTerm[1], &QRadioButton::clicked, this, &CHeaderDlg::OnTermCr);
  connect(m_radioTerm[2], &QRadioButton::clicked, this, &CHeaderDlg::OnTermNone);
}

bool CHeaderDlg::UpdateData(bool bSaveAndValidate) {
  if (!bSaveAndValidate) {
    dlgx::ShowComboIndex(m_comboFormat, m_nFormat);
    m_editHeader->setText(dlgx::FromBytes(m_strHeaderText));
    // The saved selection counts positions in the text just replaced.
    m_nLostSelStart = -1;
    dlgx::ShowRadioGroup(m_radioTerm, m_nTermChoice);
    return true;
  }
  m_nFormat = dlgx::ReadComboIndex(m_comboFormat);
  m_strHeaderText = dlgx::ToBytes(m_editHeader->text(), m_strHeaderText);
  // m_nFormat and m_strHeaderText already hold the new reading here, even an overlong one. A
  // caller must therefore see true before it copies the text to m_szHeader, which then keeps its
  // last accepted text. A count of 80 passes, 81 fails.
  if (CharacterCount(m_strHeaderText) > static_cast<std::size_t>(kMaxHeader)) {
    const QString text = QString::fromLatin1(kTooLongText).arg(kMaxHeader);
    (void)m_ui.MessageBox(text.toStdString(), MsgButtons::kOk, MsgIcon::kExclamation);
    m_editHeader->setFocus(Qt::OtherFocusReason);
    m_editHeader->selectAll();
    return false;
  }
  m_nTermChoice = dlgx::ReadRadioGroup(m_radioTerm);
  return true;
}

void CHeaderDlg::OnInitDialog() {
  CQuorvixDialog::OnInitDialog();
  // Loads the mirror from the arrays, so the caller fills m_szHeader and m_nTerminator before the
  // dialog opens; a text set in m_strHeaderText alone would be replaced.
  OnSelchangeFormat();
  m_editHeader->setFocus(Qt::OtherFocusReason);
}

bool CHeaderDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editHeader && event->type() == QEvent::FocusIn) m_nLostSelStart = -1;
  if (watched == m_editHeader && event->type() == QEvent::FocusOut) {
    // The window losing activation (a message box, another program) or a popup of the edit
    // box itself is not the edit box losing the focus inside the dialog.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      m_nLostSelStart = m_editHeader->hasSelectedText() ? m_editHeader->selectionStart() : -1;
      m_nLostSelLength = m_editHeader->selectionLength();
      // The edit box finishes its own focus loss first (it drops its selection then), and
      // only then is the dialog told, so that a failed check can select the text again.
      static_cast<QObject*>(m_editHeader)->event(event);
      OnKillfocusHeader();
      // The edit box has handled this event in the direct call above and must not get it a second
      // time.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The reading fetches the new m_nFormat, and the entries of that format then replace the text and
// terminator just read. Going from format 0 to 2, the focus loss has filled m_szHeader[0]; here
// m_nFormat becomes 2 and m_szHeader[2] is shown.
void CHeaderDlg::OnSelchangeFormat() {
  UpdateData(true);  // the text read here is not kept: the focus loss already stored it
  // A negative m_nFormat cast to std::size_t would index far outside the four entries.
  if (FormatValid()) {
    m_strHeaderText = m_szHeader[static_cast<std::size_t>(m_nFormat)];
    m_nTermChoice = m_nTerminator[static_cast<std::size_t>(m_nFormat)];
  }
  UpdateData(false);
}

// UpdateData may open a message box and move the focus. A focus loss caused by that would enter
// here again, and the flag keeps the check from running inside itself.
void CHeaderDlg::OnKillfocusHeader() {
  if (m_bInKillFocus) return;
  m_bInKillFocus = true;
  if (UpdateData(true) && FormatValid()) {
    m_szHeader[static_cast<std::size_t>(m_nFormat)] = m_strHeaderText;
  }
  m_bInKillFocus = false;
}

void CHeaderDlg::OnClearString() {
  m_strHeaderText.clear();
  // The focus loss on the way to the button stored the old text, so the working copy is cleared as
  // well as the mirror.
  if (FormatValid()) m_szHeader[static_cast<std::size_t>(m_nFormat)].clear();
  UpdateData(false);
}

// insert replaces the selected text, so the selection lost by clicking the button is restored
// first. With CD selected in ABCDEF, start 2 and length 2 are set again and the result is AB, a
// tab, EF.
void CHeaderDlg::OnTab() {
  if (!m_editHeader->hasFocus() && m_nLostSelStart >= 0) {
    m_editHeader->setSelection(m_nLostSelStart, m_nLostSelLength);
  }
  m_nLostSelStart = -1;
  m_editHeader->insert(QStringLiteral("\t"));
  // Checks the length at once but does not store the text; m_szHeader receives it at the next
  // focus loss or at OK.
  UpdateData(true);
  m_editHeader->setFocus(Qt::OtherFocusReason);
}

// Serves all three buttons: the check mark has moved before clicked arrives, so the group already
// reads as the new choice, for example 1 for cr.
void CHeaderDlg::OnTermChanged() {
  UpdateData(true);
  if (FormatValid()) m_nTerminator[static_cast<std::size_t>(m_nFormat)] = m_nTermChoice;
}

void CHeaderDlg::OnTermNone() { OnTermChanged(); }
void CHeaderDlg::OnTermCr() { OnTermChanged(); }
void CHeaderDlg::OnTermCrLf() { OnTermChanged(); }

void CHeaderDlg::accept() {
  if (!UpdateData(true)) return;
  // Enter closes the dialog without moving the focus, so the typed text is stored here.
  if (FormatValid()) m_szHeader[static_cast<std::size_t>(m_nFormat)] = m_strHeaderText;
  QDialog::accept();
}
