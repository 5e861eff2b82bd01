#include "app/ui/host_chat.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/host_session.h"
#include "app/ui/chat_panel.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "base/async.h"

namespace kelo {

namespace {
constexpr double kHeightFraction = 0.6;

// The sheet that shows the session's chat, open over the window of `context`.
BottomSheet* openChatSheet(QWidget* context, HostSession* session) {
  for (ModalLayer* layer : ModalLayer::openLayers(context)) {
    auto* sheet = qobject_cast<BottomSheet*>(layer);
    ChatPanel* open = sheet ? sheet->findChild<ChatPanel*>() : nullptr;
    if (open && open->log() == &session->chat()) return sheet;
  }
  return nullptr;
}
}  // namespace

bool hostChatInView(QWidget* context, HostSession* session) {
  if (!context || !session || !context->window()->isActiveWindow()) return false;
  BottomSheet* sheet = openChatSheet(context, session);
  return sheet && ModalLayer::openLayers(context).last() == sheet;
}

void openHostChat(QWidget* context, HostSession* session) {
  if (!context || !session) return;
  // The chat is open already (perhaps under a dialog): that one comes forward
  // instead of a second sheet over it.
  if (BottomSheet* sheet = openChatSheet(context, session)) {
    sheet->bringToFront();
    return;
  }
  auto* panel = new ChatPanel(&session->chat(), [host = QPointer<HostSession>(session)](const QString& text) {
    if (host) host->sendChat(text);
  });
  // The host clears the chat when the session ends; the sheet keeps showing
  // it, with sending closed. Opened after the end, it sends nothing either.
  panel->keepConversationWhenCleared();
  if (session->state() != HostState::inSession) panel->setSendClosed(true, ChatPanel::sessionEndedNote());
  // Kept clear of an on-screen keyboard, where the system has one.
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, qRound(QGuiApplication::inputMethod()->keyboardRectangle().height()));
  column->addWidget(panel);
  auto* sheet = new BottomSheet(context, box);
  sheet->setAccessibleName(QStringLiteral("Sohbet"));
  sheet->setHeightFraction(kHeightFraction);
  spawn(sheet->open(), QStringLiteral("host chat"));
}

}  // namespace kelo
