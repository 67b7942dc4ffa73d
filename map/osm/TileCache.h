#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Map tiles for the page, through a disk cache: Tiles/{z}/{x}/{y}.png in the
// data folder. A fresh tile is served from disk; a missing or stale one is
// fetched from the address template (User-Agent naming the program, the cache
// headers of the answer kept beside the tile), and when that fails a stale
// tile is still better than none. Only tiles the page asks for are fetched,
// two at a time at most.
//
// Whatever a server sends is bounded before it is used: a body past
// kMaxTileBytes is given up as it comes, every request has an overall deadline
// that frees its place for the next one, and only a PNG or JPEG picture of at
// most kMaxTileSide pixels a side that decodes is kept or served. Files on disk
// are read only as regular files of at most that size.
class TileCache : public QObject
{
    Q_OBJECT
public:
    struct Tile {
        int z = 0, x = 0, y = 0;
    };
    struct Picture {
        QByteArray bytes;
        QByteArray type; // "image/png" or "image/jpeg"
    };
    // The tile's picture, or nothing when there is no tile to show.
    using Answer = std::function<void(std::optional<Picture>)>;

    TileCache(QString folder, QString addressTemplate, QByteArray userAgent, QObject *parent = nullptr);

    static QString defaultTemplate();
    // "/{z}/{x}/{y}.png" of a tile address; nothing for anything else.
    static std::optional<Tile> parsePath(const QString &path);
    QString filePath(const Tile &t) const;
    QString address(const Tile &t) const;

    void get(const Tile &t, Answer answer);

    // Freshness from the answer's headers: max-age, else Expires, else a week.
    static QDateTime freshUntil(const QByteArray &cacheControl, const QByteArray &expires, const QDateTime &now);

    // The type of a tile picture that can be shown, checked by decoding it;
    // nothing for anything else.
    static std::optional<QByteArray> pictureType(const QByteArray &bytes);

    // Tests shorten the deadline.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }

    static constexpr int kMaxZoom = 19;
    static constexpr int kParallel = 2;
    // A tile is some tens of kilobytes, 512 pixels a side at most.
    static constexpr qint64 kMaxTileBytes = qint64(4) << 20;
    static constexpr int kMaxTileSide = 1024;
    static constexpr qint64 kMaxMetaBytes = 4096;
    // From the request to the last byte, whatever the server does meanwhile.
    static constexpr int kDeadlineMs = 10000;
    // After the server could not be reached at all, no request for this long:
    // offline, the page gets what is on disk at once.
    static constexpr int kUnreachableMs = 60000;

private:
    struct Meta {
        QDateTime freshUntil;
        QByteArray etag, lastModified;
    };
    struct Fetch;
    std::optional<Picture> readTile(const Tile &t) const;
    std::optional<Meta> readMeta(const Tile &t) const;
    void writeMeta(const Tile &t, const Meta &m) const;
    void startNext();
    void finished(QNetworkReply *reply, const QString &key, const Fetch &fetch);
    void answerAll(const QString &key, const std::optional<Picture> &picture);

    QString m_folder, m_template;
    QByteArray m_userAgent;
    QNetworkAccessManager *m_net;
    QHash<QString, QList<Answer>> m_waiting; // by "z/x/y": one fetch serves them all
    QHash<QString, Tile> m_tiles;
    QQueue<QString> m_queue;
    int m_running = 0;
    int m_deadlineMs = kDeadlineMs;
    QDateTime m_unreachableUntil;
    bool unreachable() const;
};
