#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kTag = QByteArrayLiteral("travik-open/1");
constexpr char kTaken = 'K';
constexpr int kMaxPath = 4096;
constexpr int kMaxClients = 8;
const QString kClientName = QStringLiteral("singleInstanceClient");
// Generous: the running program may be inside a load or a dialog, whose event
// loops still serve the socket; a program that stays silent longer is stuck.
constexpr int kConnectMs = 3000;
constexpr int kReplyMs = 10000;
constexpr int kClientMs = 5000; // a client that sends no whole message by then is dropped

// The user's own runtime folder; without one, a folder of ours in the temporary
// folder that nobody else may enter (one left there by another user is not used).
QString runtimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir())
        return xdg;
    const QString own = QDir::tempPath() + QStringLiteral("/travik-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(own);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return own;
}

// One connection of the server: a message read within bounds, answered, closed.
class Client : public QObject
{
public:
    Client(QLocalSocket *socket, SingleInstance *owner) : QObject(owner), m_socket(socket), m_owner(owner)
    {
        setObjectName(kClientName);
        socket->setParent(this);
        socket->setReadBufferSize(4 + SingleInstance::kMaxPayload + 1);
        connect(socket, &QLocalSocket::readyRead, this, &Client::read);
        connect(socket, &QLocalSocket::disconnected, this, &Client::finish);
        QTimer::singleShot(kClientMs, this, &Client::finish);
        read();
    }
private:
    void read()
    {
        if (m_done)
            return;
        const qint64 room = 4 + SingleInstance::kMaxPayload - m_buffer.size();
        if (m_socket->bytesAvailable() > room)
            return finish();
        m_buffer += m_socket->read(room);
        if (m_buffer.size() < 4)
            return;
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
        if (length > quint32(SingleInstance::kMaxPayload))
            return finish();
        if (m_buffer.size() < 4 + qsizetype(length))
            return;
        const std::optional<QStringList> files =
            m_buffer.size() == 4 + qsizetype(length) ? SingleInstance::decode(m_buffer.mid(4)) : std::nullopt;
        if (files) {
            m_socket->write(&kTaken, 1);
            m_socket->flush();
            // the window's work (a load with its own event loop) runs apart from the socket's
            QMetaObject::invokeMethod(
                m_owner, [owner = m_owner, f = *files] { emit owner->filesHanded(f); }, Qt::QueuedConnection);
        }
        finish();
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_socket->disconnectFromServer();
        deleteLater();
    }

    QLocalSocket *m_socket;
    SingleInstance *m_owner;
    QByteArray m_buffer;
    bool m_done = false;
};

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverPath(const QString &dataFolder)
{
    QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty()) // not made yet
        folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return {};
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return runtime + QStringLiteral("/travik-") + QString::fromLatin1(hash);
}

QByteArray SingleInstance::encode(const QStringList &files)
{
    QByteArray payload = kTag;
    for (const QString &f : files)
        payload += '\0' + f.toUtf8();
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), message.data());
    return message + payload;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray &payload)
{
    if (payload.size() > kMaxPayload)
        return std::nullopt;
    const QList<QByteArray> parts = payload.split('\0');
    if (parts.first() != kTag || parts.size() > 3)
        return std::nullopt;
    QStringList files;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i].size() > kMaxPath)
            return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = utf8(parts[i]);
        if (utf8.hasError() || !QDir::isAbsolutePath(path))
            return std::nullopt;
        files << path;
    }
    return files;
}

QString SingleInstance::notAnsweringMessage(const QString &dataFolder)
{
    return QStringLiteral(u"С папкой данных %1 уже работает программа, но она не отвечает.").arg(dataFolder);
}

SingleInstance::Outcome SingleInstance::claim(const QString &dataFolder, const QStringList &files)
{
    const QString path = serverPath(dataFolder);
    if (path.isEmpty())
        return Outcome::Unguarded;
    // Two starts at the same moment (a file manager opening two files) must not
    // both find the name free.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kConnectMs))
        return Outcome::Unguarded;

    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(kConnectMs)) {
        lock.unlock();
        QStringList absolute;
        for (const QString &f : files)
            absolute << QFileInfo(f).absoluteFilePath();
        socket.write(encode(absolute));
        QByteArray reply;
        while (reply.isEmpty() && socket.waitForReadyRead(kReplyMs))
            reply = socket.read(1);
        return reply == QByteArray(1, kTaken) ? Outcome::HandedOver : Outcome::NotAnswering;
    }
    if (socket.error() != QLocalSocket::ServerNotFoundError && socket.error() != QLocalSocket::ConnectionRefusedError)
        return Outcome::NotAnswering; // someone is there, but busy beyond reason
    // Nobody listens: a socket left there is a crashed program's.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxClients);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return Outcome::Unguarded;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveOne);
    return Outcome::Serving;
}

void SingleInstance::serveOne()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (findChildren<QObject *>(kClientName, Qt::FindDirectChildrenOnly).size() >= kMaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Client(socket, this);
    }
}
