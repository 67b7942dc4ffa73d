#pragma once

#include "TileSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QQueue>
#include <QString>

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
//
// With a limit set, the folder is kept below it: a tile served from disk has
// its modification time renewed, and when written tiles pass the limit the
// ones used longest ago go first.
class TileCache : public TileSource
{
    Q_OBJECT
public:
    using Tile = TileId;
    using Picture = TilePicture;

    TileCache(QString folder, QString addressTemplate, QByteArray userAgent, QObject *parent = nullptr);

    static QString defaultTemplate();
    // "/{z}/{x}/{y}.png" of a tile address; nothing for anything else.
    static std::optional<Tile> parsePath(const QString &path);
    QString filePath(const Tile &t) const;
    QString address(const Tile &t) const;

    void get(const Tile &t, Answer answer) override;

    // A tile on disk whose freshness has not run out; nothing is decoded.
    bool isFresh(const Tile &t) const;
    // The server could not be reached a moment ago: no request goes out for now.
    bool unreachable() const;

    // The folder's size bound in bytes; 0: none.
    void setLimitBytes(qint64 bytes) { m_limitBytes = bytes; }
    // Removes the tiles used longest ago until what stays takes at most
    // 9/10 of limitBytes (so that the next few tiles do not walk the folder
    // again); returns the bytes that stay.
    static qint64 trim(const QString &folder, qint64 limitBytes);
    // Removes every tile and its headers, and the emptied folders; only files
    // named as the cache names them are touched. False when some could not go.
    static bool clear(const QString &folder);
    // The bytes of the tiles and headers in the folder.
    static qint64 usedBytes(const QString &folder) { return trim(folder, 0); }

    // Freshness from the answer's headers: max-age, else Expires, else a week.
    static QDateTime freshUntil(const QByteArray &cacheControl, const QByteArray &expires, const QDateTime &now);

    // The type of a tile picture that can be shown, checked by decoding it;
    // nothing for anything else.
    static std::optional<QByteArray> pictureType(const QByteArray &bytes);
    // The picture itself, under the same bounds; a null image for anything else.
    static QImage decode(const QByteArray &bytes);
    // A tile file read as the cache reads it (a regular file, bounded, a
    // picture that decodes); nothing is renewed.
    static std::optional<Picture> readTileFile(const QString &path);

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
    void written(qint64 bytes);
    void touch(const Tile &t) const;

    QString m_folder, m_template;
    QByteArray m_userAgent;
    QNetworkAccessManager *m_net;
    QHash<QString, QList<Answer>> m_waiting; // by "z/x/y": one fetch serves them all
    QHash<QString, Tile> m_tiles;
    QQueue<QString> m_queue;
    int m_running = 0;
    int m_deadlineMs = kDeadlineMs;
    QDateTime m_unreachableUntil;
    qint64 m_limitBytes = 0;
    qint64 m_usedBytes = -1; // not measured yet
};
