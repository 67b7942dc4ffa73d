#pragma once

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A tile server on the loopback address: every tile a plain PNG of one
// colour, every request recorded with its User-Agent.
class TileServer : public QTcpServer
{
public:
    static inline const QColor kTileColour = QColor(120, 200, 120);

    TileServer()
    {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(kTileColour);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
        });
        listen(QHostAddress::LocalHost);
    }
    QString addressTemplate() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(serverPort()); }

    QStringList paths;      // "/z/x/y.png" in order of arrival
    QStringList userAgents;
    QByteArray png;

private:
    void answer(QTcpSocket *s)
    {
        QByteArray &got = m_partial[s];
        got += s->readAll();
        if (!got.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = got.split('\n');
        paths << QString::fromLatin1(lines.value(0).split(' ').value(1));
        for (const QByteArray &l : lines)
            if (l.toLower().startsWith("user-agent:"))
                userAgents << QString::fromLatin1(l.mid(11).trimmed());
        m_partial.remove(s);
        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\nContent-Length: " +
                 QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
        s->disconnectFromHost();
    }
    QHash<QTcpSocket *, QByteArray> m_partial;
};
