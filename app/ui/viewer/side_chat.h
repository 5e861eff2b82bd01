#pragma once

#include <QString>

namespace kelo {

// The chat beside the remote screen as the user leaves a page: open or not,
// and the text written in it but not sent. A fresh page for the same host
// ("Tekrar dene", a reconnection) takes it over.
struct SideChat {
  bool open = false;
  QString draft;
};

}  // namespace kelo
