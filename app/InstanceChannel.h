#pragma once
// One window for every start. The running program listens on a local socket beside its settings file
// (the file whose lock keeps a second copy out); a later start hands its file or folder argument to it
// over that socket and ends, and the running window opens it as a first start would and comes to the
// front. A start that cannot reach a running program (none runs, or it does not answer) goes on as
// before: it then meets the settings lock ("Tarmek32 is already running") or becomes the running one.

#include <QObject>
#include <QByteArray>
#include <filesystem>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tarmek {

// tarmek32.socket in the folder of the settings file.
std::filesystem::path InstanceSocketPath();

// A later start: hands `given` (made absolute against this process's folder; nothing: only "come to
// the front") to the program that listens on `socket`. True when that program took it, within
// `timeout_ms`; false when none listens or it did not answer.
bool HandOverToRunningProgram(const std::optional<std::filesystem::path>& given,
                              const std::filesystem::path& socket = InstanceSocketPath(), int timeout_ms = 5000);

// The running program's end of the socket.
class InstanceServer : public QObject {
  Q_OBJECT

 public:
  // What a later start handed over: its file or folder, or nothing.
  using Handler = std::function<void(const std::optional<std::filesystem::path>&)>;

  explicit InstanceServer(QObject* parent = nullptr);
  ~InstanceServer() override;

  // Listens on `socket`, which only the holder of the settings lock may do: a socket file left there by
  // a program that ended without removing it is replaced. The handler runs on the event loop, after
  // the later start has had its answer. False when the socket cannot be made (no later start is then
  // taken in, and each is refused by the lock).
  bool Listen(Handler handler, const std::filesystem::path& socket = InstanceSocketPath());

 private:
  void Take(QLocalSocket* peer);

  QLocalServer* server_;
  Handler handler_;
};

}  // namespace tarmek
