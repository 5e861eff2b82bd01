#pragma once

#include <functional>
#include <memory>

#include <QList>

#include "app/core/files/file_transfer.h"
#include "base/json.h"
#include "base/async.h"
#include "tests/support/fake_data_channel.h"

namespace kelo::test {

// A "file" channel that remembers the most it ever held queued.
class MeteredChannel : public FakeDataChannel {
 public:
  using FakeDataChannel::FakeDataChannel;
  bool sendBinary(const QByteArray& data) override {
    const bool ok = FakeDataChannel::sendBinary(data);
    mostQueued = qMax(mostQueued, bufferedAmount());
    return ok;
  }
  qint64 mostQueued = 0;
};

// A host and a viewer side, each with a FileTransfer and its own "ctl" and
// "file" channel joined in memory to the other side's, wired as the sessions
// wire them. Sent channel messages are not recorded, so that hundreds of
// megabytes can pass.
struct JoinedTransfers {
  struct Side {
    FakeDataChannel ctl{QStringLiteral("ctl")};
    std::shared_ptr<MeteredChannel> file = std::make_shared<MeteredChannel>(QStringLiteral("file"));
    std::unique_ptr<FileTransfer> files;
    QList<FileProgress> published;
  };

  // viewerBeforeWrite: called on the viewer's writing thread before each write (a disk the test holds).
  explicit JoinedTransfers(const IncomingFolders& folders, std::function<void()> viewerBeforeWrite = {}) {
    FakeDataChannel::join(host.ctl, viewer.ctl);
    FakeDataChannel::join(*host.file, *viewer.file);
    for (Side* side : {&host, &viewer}) {
      FileTransfer::Options options;
      options.folders = folders;
      if (side == &viewer) options.beforeWrite = viewerBeforeWrite;
      side->files = std::make_unique<FileTransfer>(
          [side](const Json& m) {
            if (side->ctl.readyState() == rtc::DataChannelState::open) side->ctl.sendText(qstr(toJsonText(m)));
          },
          options);
      side->ctl.recordSent = false;
      side->file->recordSent = false;
      side->ctl.setState(rtc::DataChannelState::open);
      side->file->setState(rtc::DataChannelState::open);
      side->files->setChannel(side->file);
      FileTransfer* files = side->files.get();
      QObject::connect(side->file.get(), &rtc::DataChannel::binaryMessage, files, &FileTransfer::onChunk);
      QObject::connect(&side->ctl, &rtc::DataChannel::textMessage, files, [files](const QString& text) {
        if (auto m = parseJson(sstr(text))) spawn(files->onControl(*m), QStringLiteral("file control"));
      });
      QObject::connect(files, &FileTransfer::received, [side](const FileProgress& f) { side->published << f; });
    }
  }

  Side host;
  Side viewer;
};

}  // namespace kelo::test
