#include "TileSchemeHandler.h"

#include "OsmPage.h"
#include "TileCache.h"

#include <QFile>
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
        QFile f(osmpage::leafletFolder() + QLatin1Char('/') + m.captured(1));
        if (!f.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(f.readAll());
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
    m_cache->get(*tile, [alive](std::optional<QByteArray> bytes) {
        if (!alive)
            return; // the page went away meanwhile
        if (!bytes) {
            alive->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(alive.data());
        buffer->setData(*bytes);
        alive->reply("image/png", buffer);
    });
}
