#pragma once

// What CreateOutputFile made of the protocol's file.
enum class CreateResult {
  kFailed,   // no file to name (see CreateOutputFile)
  kCreated,  // the file is made and its folder entry on the disk
  // It could not be made for an error that passes (a full disk, a read-only file system): the
  // path is chosen and the file is made, before its first line, as soon as the disk lets it.
  // Nothing of it is on the disk yet.
  kPending,
};

// How a received line fared with the protocol's writer.
enum class LineResult {
  kHandled,       // written, or not meant for the file (the end-of-protocol line of a record format)
  kOutputError,   // it could not be written
  kConvertError,  // it could not be converted to the format
};
