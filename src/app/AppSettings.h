#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/AppTypes.h"

// What the program watches for ([Watch] in the profile). Read at the start and never written by
// the program, so a profile without them stays as it is.
struct WatchSettings {
  int nSilentMinutes = 15;  // [Watch] SilentMinutes: no line in mid-protocol for so long (0: off)
  int nIdleHours = 0;       // [Watch] IdleHours: online without a protocol for so long (0: off)
  std::string strMetrics;   // [Watch] Metrics: the metrics file ("": none)
};

// The raw archive of the serial line ([Raw] in the profile). Read at the start and never
// written by the program.
struct RawSettings {
  bool bOn = true;  // [Raw] On: keep RAW/YYYYMMDD.QRW in the data directory
  int nKeepDays = 90;  // [Raw] Keep: days of archives kept, today's included (0: forever)
};

// Every setting of the program. Persisted in the profile QUORVIX.INI (section and key beside
// each field); the defaults are those of a missing key.
struct AppSettings {
  static constexpr int kProtocols = 15;  // counter protocols 1..15
  static constexpr int kFormats = 4;     // OutputFormat 0..3
  static constexpr int kMaxHeader = 80;  // characters of a header text

  std::string m_strDataDir;                       // [Data] Dir, default: home folder with final '/'
  std::int16_t m_nBaud = 2;                       // [COMSettings] Baud: 0 1200, 1 2400, 2 9600
  std::int16_t m_nParity = 1;                     // [COMSettings] Parity: 0 none, 1 even, 2 odd
  std::int16_t m_nStopBits = 0;                   // [COMSettings] Stopbits: 0 1, 1 1.5, 2 2
  std::int16_t m_nDataBits = 0;                   // [COMSettings] Databits: 0 7, else 8
  std::int16_t m_nPort = 0;                       // [COMSettings] Port: 0 COM1, 1 COM2
  std::array<std::int16_t, kProtocols> m_nOutFormat{};  // [OutputSettings] Out1..Out15
  std::array<std::string, kFormats> m_szHeader;   // [Headers] Head0..Head3, TAB stored as '@'
  std::array<std::int16_t, kFormats> m_nTerminator{};   // [OutputSettings] Term0..Term3
  BOOL m_bRecover = 0;                            // [PowRec] Recover (read only at start)
  BOOL m_bLogOutErrors = 1;                       // [LogOptions] OutErrors
  BOOL m_bLogComErrors = 1;                       // [LogOptions] ComErrors
  BOOL m_bLogOnline = 1;                          // [LogOptions] Online
  BOOL m_bLogPowerfail = 1;                       // [LogOptions] Powerfail
  BOOL m_bLogProtocol = 1;                        // [LogOptions] Protocol
  BOOL m_bLogConvert = 1;                         // [LogOptions] Convert
  BOOL m_bLimitLog = 1;                           // [LogOptions] LimitLog
  std::int16_t m_nLimitNumber = 100;              // [LogOptions] LimitNumber
};
