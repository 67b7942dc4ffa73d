#include "MapStandIn.h"

#include "TileSchemeHandler.h"
#include "WebRendering.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <memory>

void MapStandIn::registerScheme()
{
    QWebEngineUrlScheme scheme("travik-standin");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void MapStandIn::prepareBrowser()
{
    registerScheme();
    TileSchemeHandler::registerScheme();
    // Qt requires this attribute to be set before the application object is created, so
    // prepareBrowser must run first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    chooseWebRendering(); // as the program draws its map
}

QString MapStandIn::yandexScript()
{
    return QStringLiteral(TRAVIK_STANDINS "/ymaps-standin.js");
}

QString MapStandIn::googleScript()
{
    return QStringLiteral(TRAVIK_STANDINS "/gmaps-standin.js");
}

MapStandIn::MapStandIn(const QString &scriptPath, const QString &googleScriptPath)
{
    QFile f(scriptPath);
    // A file that cannot be opened leaves the script empty, and the page then gets an empty reply.
    if (f.open(QIODevice::ReadOnly))
        m_script = f.readAll();
    QFile g(googleScriptPath);
    if (!googleScriptPath.isEmpty() && g.open(QIODevice::ReadOnly))
        m_google = g.readAll();
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    profile->setUrlRequestInterceptor(this);
    profile->installUrlSchemeHandler("travik-standin", this);
}

void MapStandIn::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.requestUrl().host() == QLatin1String("api-maps.yandex.ru")) {
        ++apiRequests;
        lastApiUrl = info.requestUrl();
        info.redirect(QUrl(QStringLiteral("travik-standin:/ymaps.js")));
    } else if (info.requestUrl().host() == QLatin1String("maps.googleapis.com")) {
        ++googleRequests;
        lastGoogleUrl = info.requestUrl();
        info.redirect(QUrl(QStringLiteral("travik-standin:/gmaps.js")));
    } else if (info.requestUrl().scheme().startsWith(QLatin1String("http")) &&
               info.requestUrl().host() != QLatin1String("127.0.0.1")) {
        info.block(true); // no test reaches the network; a test's own loopback server may be reached
    }
}

void MapStandIn::requestStarted(QWebEngineUrlRequestJob *job)
{
    // Parented to the job, so it is deleted along with it.
    auto *buffer = new QBuffer(job);
    // The redirect path tells the scripts apart: /gmaps.js gets the Google one and any other path
    // gets the Yandex one.
    const bool google = job->requestUrl().path().contains(QLatin1String("gmaps"));
    buffer->setData(withoutApi ? QByteArray("/* no API */") : google ? m_google : m_script);
    job->reply("text/javascript", buffer);
}

QVariant runJs(QWebEngineView *view, const QString &script)
{
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    view->page()->runJavaScript(script, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // The result callback arrives through the event loop, so events must be processed here; after
    // 5000 ms a null QVariant is returned.
    while (!answer->done && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return answer->value;
}
