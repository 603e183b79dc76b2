#pragma once

#include <cstdint>

// The kinds of event log entries.
enum LogEvent : std::int16_t {
  logOnline = 0,
  logOffline = 1,
  logPowerfailRecovery = 2,
  logStartedWriting = 3,
  logFinishedWriting = 4,
  logTransmissionError = 5,
  logOutputError = 6,
  logConvertError = 7,
  // An output file written again after lines had to wait for it ("Output resumed in ").
  logOutputResumed = 8,
  // Lines that did not fit the output backlog ("Output lost in ", the name and the count).
  logOutputLost = 9,
  // A counter quiet in mid-protocol ("Counter silent since ", "14:02 in protocol 05").
  logCounterSilent = 10,
  // Its next line ("Counter resumed in protocol ", "05").
  logCounterResumed = 11,
  // Online with no protocol for [Watch] IdleHours ("Counter idle since ", "14:02").
  logCounterIdle = 12,
  // Lines that waited at a stop, saved beside the profile ("Output saved in ", the file's name).
  logOutputSaved = 13,
  // A disk call for the file that has not answered for 10 s ("Output stalled in ", its name).
  logOutputStalled = 14,
  // That call answered ("Output answered in ", the name).
  logOutputAnswered = 15,
};
