/*
 * Answers map tiles from a folder on disk and fetches missing or stale ones over HTTP. get answers
 * at once with what is on disk when the tile is fresh or the server was lately out of reach;
 * otherwise it files the answer under the tile's "z/x/y" key in m_waiting, and only the first
 * caller for a key queues the tile. startNext keeps at most kParallel requests running, each made
 * conditional from the tile's .meta file. finished stores the picture and its freshness, or falls
 * back to the file on disk, then answers every waiter through answerAll and starts the next
 * request.
 */
#include "TileCache.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

// Tile 3, 5, 2 gives "3/5/2"; this one key per tile ties together every waiting answer and queue
// entry for it.
QString key(const TileCache::Tile &t)
{
    return QStringLiteral("%1/%2/%3").arg(t.z).arg(t.x).arg(t.y);
}

// An empty file reads as nothing, just like a missing or unreadable one, so a zero-length tile is
// never served.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

// A template that is empty or only whitespace falls back to the default; the network manager is a
// child, freed with the cache.
TileCache::TileCache(QString folder, QString addressTemplate, QByteArray userAgent, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)),
      m_template(addressTemplate.trimmed().isEmpty() ? defaultTemplate() : addressTemplate.trimmed()),
      m_userAgent(std::move(userAgent)), m_net(new QNetworkAccessManager(this))
{
}

QString TileCache::defaultTemplate()
{
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

// The shift is capped at 30 so a two-digit zoom such as 99 cannot overflow qint64 before it is
// refused. For example, "/3/7/2.png" passes (side 8), while "3/8/0.png" fails because x reaches 8.
std::optional<TileCache::Tile> TileCache::parsePath(const QString &path)
{
    static const QRegularExpression re(QStringLiteral("^/?(\\d{1,2})/(\\d{1,7})/(\\d{1,7})\\.png$"));
    const auto m = re.match(path);
    if (!m.hasMatch())
        return std::nullopt;
    Tile t{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    const qint64 side = qint64(1) << qMin(t.z, 30);
    if (t.z > kMaxZoom || t.x >= side || t.y >= side)
        return std::nullopt;
    return t;
}

QString TileCache::filePath(const Tile &t) const
{
    return m_folder + QStringLiteral("/%1/%2/%3.png").arg(t.z).arg(t.x).arg(t.y);
}

QString TileCache::address(const Tile &t) const
{
    QString a = m_template;
    a.replace(QLatin1String("{z}"), QString::number(t.z));
    a.replace(QLatin1String("{x}"), QString::number(t.x));
    a.replace(QLatin1String("{y}"), QString::number(t.y));
    return a;
}

// The rules apply in order. no-store or no-cache make the tile stale at once, so it is asked for
// again next time. A max-age counts from now, so "public, max-age=3600" gives now plus an hour.
// Otherwise an Expires date is read, in the GMT form with the C locale's English month names, then
// as RFC 2822. An unreadable date counts as stale.
QDateTime TileCache::freshUntil(const QByteArray &cacheControl, const QByteArray &expires, const QDateTime &now)
{
    static const QRegularExpression maxAge(QStringLiteral("(?:^|[,\\s])max-age\\s*=\\s*(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString cc = QString::fromLatin1(cacheControl);
    if (cc.contains(QLatin1String("no-store"), Qt::CaseInsensitive) ||
        cc.contains(QLatin1String("no-cache"), Qt::CaseInsensitive))
        return now;
    const auto m = maxAge.match(cc);
    if (m.hasMatch())
        return now.addSecs(m.captured(1).toLongLong());
    if (!expires.isEmpty()) {
        const QString text = QString::fromLatin1(expires).trimmed();
        QDateTime e = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        e.setTimeSpec(Qt::UTC);
        if (!e.isValid())
            e = QDateTime::fromString(text, Qt::RFC2822Date);
        if (e.isValid())
            return e;
        return now; // a date that cannot be read means: already stale
    }
    return now.addDays(7);
}

std::optional<TileCache::Meta> TileCache::readMeta(const Tile &t) const
{
    const auto bytes = readFile(filePath(t) + QStringLiteral(".meta"));
    if (!bytes)
        return std::nullopt;
    Meta m;
    for (const QByteArray &line : bytes->split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray name = line.left(eq), value = line.mid(eq + 1).trimmed();
        if (name == "fresh-until")
            m.freshUntil = QDateTime::fromSecsSinceEpoch(value.toLongLong(), Qt::UTC);
        else if (name == "etag")
            m.etag = value;
        else if (name == "last-modified")
            m.lastModified = value;
    }
    return m;
}

void TileCache::writeMeta(const Tile &t, const Meta &m) const
{
    const QByteArray text = "fresh-until=" + QByteArray::number(m.freshUntil.toSecsSinceEpoch()) + "\netag=" +
                            m.etag + "\nlast-modified=" + m.lastModified + "\n";
    writeFileAtomically(filePath(t) + QStringLiteral(".meta"), text);
}

bool TileCache::unreachable() const
{
    return m_unreachableUntil.isValid() && QDateTime::currentDateTimeUtc() < m_unreachableUntil;
}

// Only the first caller for a tile queues it; later ones wait in the same list. While the server
// is unreachable, the answer is whatever is on disk, possibly nothing.
void TileCache::get(const Tile &t, Answer answer)
{
    const QString k = key(t);
    const auto cached = readFile(filePath(t));
    const auto meta = readMeta(t);
    if ((cached && meta && meta->freshUntil > QDateTime::currentDateTimeUtc()) || unreachable()) {
        answer(cached);
        return;
    }
    const bool queued = m_waiting.contains(k);
    m_waiting[k].append(std::move(answer));
    if (queued)
        return;
    m_tiles.insert(k, t);
    m_queue.enqueue(k);
    startNext();
}

// unreachable is checked again at dequeue: a failure that finished after this tile was queued
// makes it answer from disk without a request.
void TileCache::startNext()
{
    while (m_running < kParallel && !m_queue.isEmpty()) {
        const QString k = m_queue.dequeue();
        const Tile t = m_tiles.value(k);
        if (unreachable()) {
            m_tiles.remove(k);
            answerAll(k, readFile(filePath(t)));
            continue;
        }
        QNetworkRequest request{QUrl(address(t))};
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(kTimeoutMs);
        if (QFileInfo::exists(filePath(t))) {
            if (const auto meta = readMeta(t)) {
                if (!meta->etag.isEmpty())
                    request.setRawHeader("If-None-Match", meta->etag);
                if (!meta->lastModified.isEmpty())
                    request.setRawHeader("If-Modified-Since", meta->lastModified);
            }
        }
        ++m_running;
        QNetworkReply *reply = m_net->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, k] { finished(reply, k); });
    }
}

// Only status 0 marks the server unreachable; a refusal such as 404 serves the stale file and
// leaves later requests free to go out.
void TileCache::finished(QNetworkReply *reply, const QString &k)
{
    reply->deleteLater();
    --m_running;
    const Tile t = m_tiles.take(k);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<QByteArray> bytes;
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        const QByteArray body = reply->readAll();
        if (!body.isEmpty()) {
            bytes = body;
            QDir().mkpath(QFileInfo(filePath(t)).path());
            // the picture first: a tile whose headers were not kept is asked for again
            if (writeFileAtomically(filePath(t), body)) {
                writeMeta(t, {freshUntil(reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"), now),
                              reply->rawHeader("ETag"), reply->rawHeader("Last-Modified")});
            }
        }
    } else if (status == 304) {
        bytes = readFile(filePath(t));
        if (bytes) {
            Meta m = readMeta(t).value_or(Meta{});
            m.freshUntil = freshUntil(reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"), now);
            writeMeta(t, m);
        }
    } else {
        bytes = readFile(filePath(t)); // offline or refused: a stale tile is better than none
        if (status == 0) // no answer at all: the server is out of reach for now
            m_unreachableUntil = now.addMSecs(kUnreachableMs);
    }
    answerAll(k, bytes);
    startNext();
}

// take empties the list before answering, so an answer that asks for the same tile again starts a
// new fetch instead of joining this one.
void TileCache::answerAll(const QString &k, const std::optional<QByteArray> &bytes)
{
    const QList<Answer> answers = m_waiting.take(k);
    for (const Answer &a : answers)
        a(bytes);
}
