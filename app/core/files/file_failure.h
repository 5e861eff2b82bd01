#pragma once

namespace kelo {

// Why a file this side sent did not arrive. A value, so that callers decide
// on it; the user interface has the one table of its texts.
enum class FileFailure {
  notSent,       // not started: no open "file" channel, or another file still going
  channelClosed, // the connection went while it was going
  unreadable,    // its source failed part-way
  sizeChanged,   // it changed after it was picked
  notSaved,      // the receiver could not save it
  notConfirmed,  // no answer within the wait after the last sign of progress
  stalled,       // the receiver stopped reporting its progress while it paced the send
};

// Why a file the peer sent was not kept on this side.
enum class ReceiveFailure {
  notSaved,          // it could not be created or written here
  incomplete,        // shorter than announced, or its sender gave it up
  tooManyWaiting,    // too many announced files waited behind the running one
  tooManyPerMinute,  // the peer sent more files in a minute than this side creates
};

// For the log: what a failure means, in English.
constexpr const char* describe(FileFailure failure) {
  switch (failure) {
    case FileFailure::notSent: return "not sent";
    case FileFailure::channelClosed: return "the connection closed";
    case FileFailure::unreadable: return "its source could not be read";
    case FileFailure::sizeChanged: return "it changed its size after it was picked";
    case FileFailure::notSaved: return "the receiver could not save it";
    case FileFailure::notConfirmed: return "no confirmation came";
    case FileFailure::stalled: return "the receiver stopped reporting progress";
  }
  return "unknown";
}

}  // namespace kelo
