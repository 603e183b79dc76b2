#pragma once

#include <array>
#include <cstdint>

#include "dialogs/CQuorvixDialog.h"

class QComboBox;

// The Output formats dialog: the OutputFormat of each counter protocol, one drop-down list
// per protocol (-1 when none is selected).
class COutputFormatsDlg final : public CQuorvixDialog {
  Q_OBJECT
 public:
  static constexpr int kProtocols = 15;
  // Control ids of the lists of protocols 1..15.
  static constexpr std::array<const char*, kProtocols> kComboIds = {
      "1034", "1019", "1020", "1021", "1022", "1023", "1024", "1025",
      "1026", "1027", "1028", "1029", "1030", "1031", "1032"};

  explicit COutputFormatsDlg(QWidget* parent = nullptr);

  std::array<std::int16_t, kProtocols> m_nOutFormat;  // index = protocol - 1

  bool UpdateData(bool bSaveAndValidate) override;

 private:
  std::array<QComboBox*, kProtocols> m_combo{};
};
