#include "TileSchemeHandler.h"

#include "FileRead.h"
#include "OsmPage.h"
#include "TileCache.h"

#include <QRegularExpression>

#include <QBuffer>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

void TileSchemeHandler::registerScheme()
{
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void TileSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QString path = job->requestUrl().path();
    // The page and Leaflet come from the same place as the tiles, so the
    // page may show them; only the delivered files are served.
    static const QRegularExpression delivered(QStringLiteral("^/leaflet/((images/)?[a-z0-9-]+\\.(js|css|png))$"));
    const auto m = delivered.match(path);
    if (m.hasMatch()) {
        QByteArray bytes;
        constexpr qint64 kMaxDeliveredBytes = qint64(4) << 20; // Leaflet's script is some 150 KB
        if (readRegularFile(osmpage::leafletFolder() + QLatin1Char('/') + m.captured(1), kMaxDeliveredBytes, &bytes) !=
            FileReadStatus::Ok) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(bytes);
        const QByteArray type = m.captured(3) == QLatin1String("js")    ? "text/javascript"
                                : m.captured(3) == QLatin1String("css") ? "text/css"
                                                                        : "image/png";
        job->reply(type, buffer);
        return;
    }
    const auto tile = TileCache::parsePath(path);
    if (!tile) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    QPointer<QWebEngineUrlRequestJob> alive(job);
    m_cache->get(*tile, [alive](std::optional<TileCache::Picture> picture) {
        if (!alive)
            return; // the page went away meanwhile
        if (!picture) {
            alive->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(alive.data());
        buffer->setData(picture->bytes);
        alive->reply(picture->type, buffer); // a tile server may send JPEG under a ".png" address
    });
}
