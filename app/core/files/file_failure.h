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

}  // namespace kelo
