#include "TileCache.h"

#include "AtomicFile.h"
#include "FileRead.h"
#include "JpegCodec.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString key(const TileCache::Tile &t)
{
    return QStringLiteral("%1/%2/%3").arg(t.z).arg(t.x).arg(t.y);
}

} // namespace

// What one request has received so far, and why it was given up.
struct TileCache::Fetch {
    QByteArray body;
    bool tooLarge = false; // more than a tile may be
    bool late = false;     // past the deadline
    bool sent = false;     // the server took the request: it is there, only slow
};

TileCache::TileCache(QString folder, QString addressTemplate, QByteArray userAgent, QObject *parent)
    : TileSource(parent), m_folder(std::move(folder)),
      m_template(addressTemplate.trimmed().isEmpty() ? defaultTemplate() : addressTemplate.trimmed()),
      m_userAgent(std::move(userAgent)), m_net(new QNetworkAccessManager(this))
{
}

QString TileCache::defaultTemplate()
{
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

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

QImage TileCache::decode(const QByteArray &bytes)
{
    if (bytes.size() > kMaxTileBytes)
        return {};
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        // the header first: a small body may declare a huge picture
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxTileSide || size.height() > kMaxTileSide)
            return {};
        QImage image;
        if (!reader.read(&image))
            return {};
        return image;
    }
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        // through our decoder: it bounds the scans of a progressive picture too
        const QImage image = jpeg::decode(bytes, nullptr, qint64(kMaxTileSide) * kMaxTileSide);
        if (image.isNull() || image.width() > kMaxTileSide || image.height() > kMaxTileSide)
            return {};
        return image;
    }
    return {};
}

std::optional<QByteArray> TileCache::pictureType(const QByteArray &bytes)
{
    if (decode(bytes).isNull())
        return std::nullopt;
    return QByteArray(bytes.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
}

std::optional<TileCache::Picture> TileCache::readTileFile(const QString &path)
{
    // a FIFO, a device or a link to one in the folder is refused at once
    QByteArray bytes;
    if (readRegularFile(path, kMaxTileBytes, &bytes) != FileReadStatus::Ok)
        return std::nullopt;
    const auto type = pictureType(bytes);
    if (!type)
        return std::nullopt;
    return Picture{bytes, *type};
}

std::optional<TileCache::Picture> TileCache::readTile(const Tile &t) const
{
    return readTileFile(filePath(t));
}

std::optional<TileCache::Meta> TileCache::readMeta(const Tile &t) const
{
    QByteArray bytes;
    if (readRegularFile(filePath(t) + QStringLiteral(".meta"), kMaxMetaBytes, &bytes) != FileReadStatus::Ok)
        return std::nullopt;
    Meta m;
    for (const QByteArray &line : bytes.split('\n')) {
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

void TileCache::get(const Tile &t, Answer answer)
{
    const QString k = key(t);
    const auto cached = readTile(t);
    const auto meta = cached ? readMeta(t) : std::nullopt;
    if ((cached && meta && meta->freshUntil > QDateTime::currentDateTimeUtc()) || unreachable()) {
        if (cached)
            touch(t);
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

void TileCache::startNext()
{
    while (m_running < kParallel && !m_queue.isEmpty()) {
        const QString k = m_queue.dequeue();
        const Tile t = m_tiles.value(k);
        const QUrl url(address(t));
        // only the network: an address of a local file is no tile server
        const bool web = url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        if (unreachable() || !web) {
            m_tiles.remove(k);
            answerAll(k, readTile(t));
            continue;
        }
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // a picture is compressed already; a compressed body could unpack to anything
        request.setRawHeader("Accept-Encoding", "identity");
        request.setMaximumRedirectsAllowed(5);
        if (readTile(t)) {
            if (const auto meta = readMeta(t)) {
                if (!meta->etag.isEmpty())
                    request.setRawHeader("If-None-Match", meta->etag);
                if (!meta->lastModified.isEmpty())
                    request.setRawHeader("If-Modified-Since", meta->lastModified);
            }
        }
        ++m_running;
        QNetworkReply *reply = m_net->get(request);
        // the body is taken as it comes, so no more than a tile is ever held
        reply->setReadBufferSize(64 * 1024);
        auto fetch = std::make_shared<Fetch>();
        connect(reply, &QNetworkReply::requestSent, this, [fetch] { fetch->sent = true; });
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply, fetch] {
            bool known = false;
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && declared > kMaxTileBytes && reply->isRunning()) {
                fetch->tooLarge = true;
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::readyRead, this, [reply, fetch] {
            fetch->body += reply->read(kMaxTileBytes + 1 - fetch->body.size());
            if (fetch->body.size() > kMaxTileBytes && reply->isRunning()) {
                fetch->tooLarge = true;
                reply->abort();
            }
        });
        // one deadline for the whole request: a server that trickles a byte
        // now and then holds a place no longer than one that says nothing
        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, reply, [reply, fetch] {
            if (reply->isRunning()) {
                fetch->late = true;
                reply->abort();
            }
        });
        deadline->start(m_deadlineMs);
        connect(reply, &QNetworkReply::finished, this, [this, reply, k, fetch] { finished(reply, k, *fetch); });
    }
}

void TileCache::finished(QNetworkReply *reply, const QString &k, const Fetch &fetch)
{
    reply->deleteLater();
    --m_running;
    const Tile t = m_tiles.take(k);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool whole = reply->error() == QNetworkReply::NoError && !fetch.tooLarge && !fetch.late;
    std::optional<Picture> picture;
    if (whole && status == 200) {
        QByteArray body = fetch.body + reply->read(kMaxTileBytes + 1 - fetch.body.size());
        // only a picture is kept; anything else leaves the tile on disk as it was
        if (const auto type = pictureType(body)) {
            picture = Picture{body, *type};
            QDir().mkpath(QFileInfo(filePath(t)).path());
            // the picture first: a tile whose headers were not kept is asked for again
            if (writeFileAtomically(filePath(t), body)) {
                writeMeta(t, {freshUntil(reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"), now),
                              reply->rawHeader("ETag"), reply->rawHeader("Last-Modified")});
                written(body.size());
            }
        } else {
            picture = readTile(t);
        }
    } else if (whole && status == 304) {
        picture = readTile(t);
        if (picture) {
            Meta m = readMeta(t).value_or(Meta{});
            m.freshUntil = freshUntil(reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"), now);
            writeMeta(t, m);
        }
    } else {
        picture = readTile(t); // offline, refused or given up: a stale tile is better than none
        // No answer at all: the server is out of reach for now. One that took
        // the request and is slow, or sends too much, is there; the other
        // tiles are still asked for.
        if (status == 0 && !fetch.tooLarge && !(fetch.late && fetch.sent))
            m_unreachableUntil = now.addMSecs(kUnreachableMs);
    }
    answerAll(k, picture);
    startNext();
}

void TileCache::answerAll(const QString &k, const std::optional<Picture> &picture)
{
    const QList<Answer> answers = m_waiting.take(k);
    for (const Answer &a : answers)
        a(picture);
}

bool TileCache::isFresh(const Tile &t) const
{
    struct stat st;
    if (::stat(QFile::encodeName(filePath(t)).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    const auto meta = readMeta(t);
    return meta && meta->freshUntil > QDateTime::currentDateTimeUtc();
}

void TileCache::touch(const Tile &t) const
{
    // the modification time is the tile's last use: the limit lets the oldest go
    if (m_limitBytes > 0)
        ::utimensat(AT_FDCWD, QFile::encodeName(filePath(t)).constData(), nullptr, 0);
}

void TileCache::written(qint64 bytes)
{
    if (m_limitBytes <= 0)
        return;
    // the folder is walked once, then counted as it grows, and walked again only to trim
    if (m_usedBytes < 0)
        m_usedBytes = usedBytes(m_folder);
    else
        m_usedBytes += bytes + 64; // and its headers
    if (m_usedBytes > m_limitBytes)
        m_usedBytes = trim(m_folder, m_limitBytes);
}

namespace {

struct CachedFile {
    QString path;
    qint64 bytes = 0;
    qint64 usedAt = 0;
};

// The files of a cache folder that the cache itself made: {z}/{x}/{y}.png and
// its ".meta", nothing else (whatever else lies there, or a link, is left alone).
std::vector<CachedFile> tileFiles(const QString &folder)
{
    static const QRegularExpression name(QStringLiteral("/\\d{1,2}/\\d{1,7}/\\d{1,7}\\.png(\\.meta)?$"));
    std::vector<CachedFile> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!name.match(path.mid(folder.size())).hasMatch())
            continue;
        const QFileInfo info = it.fileInfo();
        out.push_back({path, info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
    return out;
}

} // namespace

qint64 TileCache::trim(const QString &folder, qint64 limitBytes)
{
    const std::vector<CachedFile> files = tileFiles(folder);
    qint64 total = 0;
    for (const CachedFile &f : files)
        total += f.bytes;
    if (limitBytes <= 0 || total <= limitBytes)
        return total;
    // a tile and its headers go together, at the time the tile was last used;
    // headers without a tile first of all
    struct Unit {
        std::vector<CachedFile> files;
        qint64 usedAt = 0;
    };
    QHash<QString, Unit> units; // by the tile's path
    for (const CachedFile &f : files) {
        const bool meta = f.path.endsWith(QLatin1String(".meta"));
        Unit &u = units[meta ? f.path.chopped(5) : f.path];
        u.files.push_back(f);
        if (!meta)
            u.usedAt = f.usedAt;
    }
    std::vector<Unit> order(units.begin(), units.end());
    std::sort(order.begin(), order.end(), [](const Unit &a, const Unit &b) { return a.usedAt < b.usedAt; });
    const qint64 goal = limitBytes / 10 * 9;
    for (const Unit &u : order) {
        if (total <= goal)
            break;
        for (const CachedFile &f : u.files)
            if (QFile::remove(f.path))
                total -= f.bytes;
    }
    return total;
}

bool TileCache::clear(const QString &folder)
{
    bool all = true;
    for (const CachedFile &f : tileFiles(folder))
        all = QFile::remove(f.path) && all;
    // the emptied {z}/{x} folders; a folder that holds anything else stays
    static const QRegularExpression numbered(QStringLiteral("^\\d{1,7}$"));
    QDir root(folder);
    for (const QString &z : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!numbered.match(z).hasMatch())
            continue;
        QDir zDir(root.filePath(z));
        for (const QString &x : zDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            if (numbered.match(x).hasMatch())
                zDir.rmdir(x);
        root.rmdir(z);
    }
    return all;
}
