/*
 * Serves the page's custom scheme. Leaflet's delivered files come straight from disk, and tile
 * addresses go through the tile source, which answers later through a callback. registerScheme and
 * confine set up the engine side, so that one profile reaches only this scheme and the page's own
 * data:, blob: and about: addresses. requestStarted sorts each address into a delivered file, a
 * tile, or an invalid address that fails.
 */
#include "TileSchemeHandler.h"

#include "FileRead.h"
#include "OsmPage.h"
#include "TileCache.h"

#include <QRegularExpression>

#include <QBuffer>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

// Only the scheme is compared, so any path of an allowed scheme passes; about: is let through
// alongside data: and blob:.
class TileSchemeOnly : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(TileSchemeHandler::kScheme) && scheme != QLatin1String("data") &&
            scheme != QLatin1String("blob") && scheme != QLatin1String("about"))
            info.block(true);
    }
};

} // namespace

// Path syntax gives addresses with no host, such as travik-tile:/3/5/2.png; SecureScheme counts
// the scheme as secure, as https is.
void TileSchemeHandler::registerScheme()
{
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // no LocalAccessAllowed: a page of this scheme is not local content
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void TileSchemeHandler::confine(QWebEngineProfile *profile, QWebEngineSettings *settings)
{
    // The interceptor is parented to the profile, so it lives and dies with it.
    profile->setUrlRequestInterceptor(new TileSchemeOnly(profile));
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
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
    // The tile may arrive after the job is gone; the QPointer turns null then, and the answer is
    // dropped. The buffer is a child of the job, so it is freed with it.
    QPointer<QWebEngineUrlRequestJob> alive(job);
    m_tiles->get(*tile, [alive](std::optional<TilePicture> picture) {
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
