#pragma once

#include <string>
#include <vector>

class CaptureOutput;

// quorvix-capture's commands on the raw archive.

// --print-raw FILE [--from TIME] [--to TIME] [--hex]: the archive as text on standard output
// (raw/RawPrint.h). 0, 1 when the file cannot be read or is no archive, 3 when it ends in a
// torn record (what comes before it is printed), 64 wrong usage.
int PrintRawCommand(const std::vector<std::string>& args, CaptureOutput& errors);

// --replay FILE... --data DIR [--profile P] [--into-live]: the archives, oldest first, filed
// again into DIR with the output settings of the profile (P, else the usual one). DIR must not
// be the profile's data directory unless --into-live is given. 0, 1 when a file cannot be read
// or DIR cannot be used, 3 when a file ends in a torn record (its whole records are filed),
// 64 wrong usage.
int ReplayCommand(const std::vector<std::string>& args, CaptureOutput& errors);
