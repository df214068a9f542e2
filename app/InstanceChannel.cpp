#include "app/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cstring>

#include "settings/settings_file.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// A request: the magic, a byte for "a path follows" (1) or "only come to the front" (0), the path's
// length (4 bytes, little end first) and its bytes. The answer: one byte kTaken.
constexpr char kMagic[] = "TARMEK32-OPEN-1";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderSize = kMagicSize + 1 + 4;
constexpr quint32 kMaxPathBytes = 1 << 16;
constexpr char kTaken = 6;

QString SocketName(const fs::path& socket) { return QString::fromStdString(socket.string()); }

}  // namespace

fs::path InstanceSocketPath() { return SettingsPath().parent_path() / "tarmek32.socket"; }

bool HandOverToRunningProgram(const std::optional<fs::path>& given, const fs::path& socket, int timeout_ms) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(socket, ec))) return false;  // nobody has ever listened there
  QLocalSocket peer;
  peer.connectToServer(SocketName(socket));
  if (!peer.waitForConnected(timeout_ms)) return false;
  std::string path;
  if (given) {
    const fs::path absolute = fs::absolute(*given, ec);
    path = (ec ? *given : absolute).lexically_normal().string();
  }
  QByteArray request(kMagic, kMagicSize);
  request.append(given ? '\1' : '\0');
  const quint32 size = static_cast<quint32>(path.size());
  for (int shift = 0; shift < 32; shift += 8) request.append(static_cast<char>((size >> shift) & 0xff));
  request.append(path.data(), static_cast<qsizetype>(path.size()));
  peer.write(request);
  if (!peer.waitForBytesWritten(timeout_ms)) return false;
  while (peer.bytesAvailable() < 1)
    if (!peer.waitForReadyRead(timeout_ms)) return false;
  char answer = 0;
  return peer.read(&answer, 1) == 1 && answer == kTaken;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] { Take(peer); });
      // A peer that never finishes its request is let go.
      QTimer::singleShot(10000, peer, [peer] { peer->abort(); });
    }
  });
}

InstanceServer::~InstanceServer() { server_->close(); }

bool InstanceServer::Listen(Handler handler, const fs::path& socket) {
  handler_ = std::move(handler);
  QLocalServer::removeServer(SocketName(socket));
  return server_->listen(SocketName(socket));
}

void InstanceServer::Take(QLocalSocket* peer) {
  const QByteArray head = peer->peek(kHeaderSize);
  if (head.size() < static_cast<qsizetype>(kHeaderSize)) return;  // more to come
  if (std::memcmp(head.constData(), kMagic, kMagicSize) != 0) {
    peer->abort();
    return;
  }
  const bool has_path = head.at(kMagicSize) == '\1';
  quint32 size = 0;
  for (int i = 0; i < 4; ++i) size |= quint32(static_cast<unsigned char>(head.at(kMagicSize + 1 + i))) << (8 * i);
  if (size > kMaxPathBytes) {
    peer->abort();
    return;
  }
  if (peer->bytesAvailable() < static_cast<qint64>(kHeaderSize + size)) return;
  peer->read(kHeaderSize);
  const QByteArray path = peer->read(size);
  disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
  peer->write(&kTaken, 1);
  peer->flush();
  peer->disconnectFromServer();
  std::optional<fs::path> given;
  if (has_path) given = fs::path(path.toStdString());
  // After the answer is on its way: opening may ask (a warning box), and the later start is not kept
  // waiting for that.
  QTimer::singleShot(0, this, [this, given] {
    if (handler_) handler_(given);
  });
}

}  // namespace tarmek
