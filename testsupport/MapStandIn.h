#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineView;

// Serves a local stand-in of the maps API: requests for the API's host are
// redirected to the scheme "travik-standin", whose handler answers with the
// stand-in script (or with an empty one, to leave the page without its API).
class MapStandIn : public QWebEngineUrlRequestInterceptor, public QWebEngineUrlSchemeHandler
{
public:
    static void registerScheme(); // before the application object exists
    // Before the application object exists: this scheme and the tiles' for the
    // pages, and the shared GL contexts the web view wants.
    static void prepareBrowser();

    // The stand-ins of the two maps APIs kept with this library.
    static QString yandexScript();
    static QString googleScript();

    // scriptPath: the maps API stand-in; googleScriptPath: the Google Maps one.
    explicit MapStandIn(const QString &scriptPath = yandexScript(), const QString &googleScriptPath = googleScript());

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    void requestStarted(QWebEngineUrlRequestJob *job) override;

    bool withoutApi = false;
    int apiRequests = 0;
    QUrl lastApiUrl;
    int googleRequests = 0;
    QUrl lastGoogleUrl;

private:
    QByteArray m_script, m_google;
};

// Runs a script in the view's page and waits (at most 5 s) for its value.
// The answer lands in shared state: one that comes after the wait gave up
// writes nowhere it should not.
QVariant runJs(QWebEngineView *view, const QString &script);
