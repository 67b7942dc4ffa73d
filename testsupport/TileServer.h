#pragma once

#include "JpegCodec.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// A tile server on the loopback address: every tile a plain PNG of one
// colour, every request recorded with its User-Agent. Chosen addresses can
// be answered as a hostile server would.
class TileServer : public QTcpServer
{
public:
    static inline const QColor kTileColour = QColor(120, 200, 120);

    enum class Body {
        Png,
        Jpeg,      // the tile as JPEG, under its ".png" address
        Bytes,     // the given bytes, said to be a PNG
        Huge,      // 100 MB announced, and sent for as long as it is taken
        Endless,   // no length, never ends
        Trickle,   // the PNG, one byte every 200 ms
    };

    TileServer()
    {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(kTileColour);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        jpg = jpeg::encode(tile);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    m_partial.remove(s);
                    s->deleteLater();
                });
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString addressTemplate() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(serverPort()); }

    // How the tile at "/z/x/y.png" is answered from now on.
    void serve(const QString &path, Body body, const QByteArray &bytes = {})
    {
        m_bodies.insert(path, {body, bytes});
    }
    // How every tile at this zoom or closer that is not named to serve() is
    // answered from now on.
    void serveFrom(int zoom, Body body)
    {
        m_fromZoom = zoom;
        m_closer = {body, {}};
    }

    QStringList paths;      // "/z/x/y.png" in order of arrival
    QStringList userAgents;
    QByteArray png, jpg;

private:
    struct Answer {
        Body body = Body::Png;
        QByteArray bytes;
    };

    void answer(QTcpSocket *s)
    {
        QByteArray &got = m_partial[s];
        got += s->readAll();
        if (!got.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = got.split('\n');
        const QString path = QString::fromLatin1(lines.value(0).split(' ').value(1));
        paths << path;
        for (const QByteArray &l : lines)
            if (l.toLower().startsWith("user-agent:"))
                userAgents << QString::fromLatin1(l.mid(11).trimmed());
        m_partial.remove(s);
        const Answer a = m_bodies.value(path, path.section(QLatin1Char('/'), 1, 1).toInt() >= m_fromZoom ? m_closer : Answer());
        auto head = [](qint64 length) {
            return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n" +
                   (length >= 0 ? "Content-Length: " + QByteArray::number(length) + "\r\n" : QByteArray()) +
                   "Connection: close\r\n\r\n";
        };
        switch (a.body) {
        case Body::Png:
        case Body::Jpeg:
        case Body::Bytes: {
            const QByteArray &body = a.body == Body::Png ? png : a.body == Body::Jpeg ? jpg : a.bytes;
            s->write(head(body.size()) + body);
            s->disconnectFromHost();
            return;
        }
        case Body::Huge:
        case Body::Endless: {
            // more whenever the last block has gone, until the client hangs up
            const QByteArray block = png.leftJustified(64 * 1024, '\0');
            connect(s, &QTcpSocket::bytesWritten, s, [s, block] {
                if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * block.size())
                    s->write(block);
            });
            s->write(head(a.body == Body::Huge ? qint64(100) << 20 : -1) + block);
            return;
        }
        case Body::Trickle: {
            s->write(head(png.size()));
            auto *timer = new QTimer(s);
            auto sent = std::make_shared<qsizetype>(0);
            connect(timer, &QTimer::timeout, s, [this, s, sent] {
                if (*sent < png.size() && s->state() == QAbstractSocket::ConnectedState)
                    s->write(png.mid((*sent)++, 1));
            });
            timer->start(200);
            return;
        }
        }
    }
    QHash<QTcpSocket *, QByteArray> m_partial;
    QHash<QString, Answer> m_bodies;
    int m_fromZoom = 99;
    Answer m_closer;
};
