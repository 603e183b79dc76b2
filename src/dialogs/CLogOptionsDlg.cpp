/*
 * Lets the user choose which events are logged and how many entries the viewer shows. UpdateData
 * exchanges the check boxes and the raw limit text with the members and accepts whatever was
 * typed. The number itself is m_nLimitNumber: OnInitDialog turns it into text, and accept turns
 * the text back with LimitFromText.
 */
#include "dialogs/CLogOptionsDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/TextRules.h"
#include "dialogs/DialogExchange.h"

namespace {

QCheckBox* MakeCheck(const char* text, const char* id, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromLatin1(text), parent);
  box->setObjectName(QString::fromLatin1(id));
  // A grey third state comes only from the profile; once clicked the box has two states.
  QObject::connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });
  return box;
}

}  // namespace

CLogOptionsDlg::CLogOptionsDlg(QWidget* parent) : CQuorvixDialog(parent) {
  setObjectName(QStringLiteral("113"));
  setWindowTitle(QStringLiteral("Log options"));

  auto* events = new QGroupBox(QStringLiteral("Log events"), this);
  m_checkOnline = MakeCheck("Online/offline", "1046", events);
  m_checkPowerfail = MakeCheck("Powerfail", "1047", events);
  m_checkProtocol = MakeCheck("Start/end protocol", "1048", events);
  m_checkComErrors = MakeCheck("Transmission errors", "1049", events);
  m_checkOutErrors = MakeCheck("Output errors", "1050", events);
  m_checkConvert = MakeCheck("Convert errors", "1052", events);
  auto* eventsLayout = new QVBoxLayout(events);
  for (QCheckBox* box : {m_checkOnline, m_checkPowerfail, m_checkProtocol, m_checkComErrors,
                         m_checkOutErrors, m_checkConvert}) {
    eventsLayout->addWidget(box);
  }

  auto* list = new QGroupBox(QStringLiteral("List options"), this);
  m_checkLimitLog = MakeCheck("Limit number of entries to", "1055", list);
  m_editLimitNumber = new QLineEdit(list);
  m_editLimitNumber->setObjectName(QStringLiteral("1056"));
  // Room for six digits, one more than the largest limit needs; it does not restrict what can be
  // typed.
  m_editLimitNumber->setFixedWidth(m_editLimitNumber->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
  auto* listLayout = new QHBoxLayout(list);
  listLayout->addWidget(m_checkLimitLog);
  listLayout->addWidget(m_editLimitNumber);

  auto* layout = new QGridLayout(this);
  layout->addWidget(events, 0, 0, 2, 1);
  layout->addLayout(MakeOkCancelColumn(Qt::AlignTop), 0, 1, Qt::AlignRight | Qt::AlignTop);
  layout->addWidget(list, 1, 1, Qt::AlignBottom);
}

// Clamping comes before the narrowing cast, since 40000 cast directly to 16 bits would become
// -25536. So 40000 gives 32767, -5 gives 0, and 250 followed by a word gives 250.
std::int16_t CLogOptionsDlg::LimitFromText(const std::string& text) {
  return static_cast<std::int16_t>(ReadLeadingInteger(text, kBlanksAndTabs).Clamped(0, 32767));
}

bool CLogOptionsDlg::UpdateData(bool bSaveAndValidate) {
  struct Pair {
    QCheckBox* box;
    BOOL* member;
  };
  // Each check box needs its pair here; one left out would neither show its setting nor store it.
  // The order of the pairs has no effect.
  const Pair checks[] = {{m_checkOutErrors, &m_bLogOutErrors}, {m_checkComErrors, &m_bLogComErrors},
                         {m_checkOnline, &m_bLogOnline},       {m_checkPowerfail, &m_bLogPowerfail},
                         {m_checkProtocol, &m_bLogProtocol},   {m_checkConvert, &m_bLogConvert},
                         {m_checkLimitLog, &m_bLimitLog}};
  for (const Pair& pair : checks) {
    if (bSaveAndValidate) {
      *pair.member = dlgx::ReadCheck(pair.box);
    } else {
      dlgx::ShowCheck(pair.box, *pair.member);
    }
  }
  if (bSaveAndValidate) {
    m_strLimitNumber = dlgx::ToBytes(m_editLimitNumber->text());
  } else {
    m_editLimitNumber->setText(dlgx::FromBytes(m_strLimitNumber));
  }
  return true;
}

void CLogOptionsDlg::OnInitDialog() {
  CQuorvixDialog::OnInitDialog();
  // The base class showed the members while m_strLimitNumber did not yet hold the number, so they
  // are shown once more.
  m_strLimitNumber = std::to_string(m_nLimitNumber);
  (void)UpdateData(false);
}

void CLogOptionsDlg::accept() {
  CQuorvixDialog::accept();
  // The base class call reads the controls, so the conversion has to follow it; before it,
  // m_strLimitNumber would still be the text from the opening. A slot on the accepted signal runs
  // earlier than this line and still finds the old number.
  m_nLimitNumber = LimitFromText(m_strLimitNumber);
}
