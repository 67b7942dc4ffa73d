#include "YandexMap.h"

#include "ProgramEnding.h"
#include "JpegCodec.h"
#include "MapPage.h"
#include "MapScripts.h"
#include "PageScripts.h"
#include "SilentPage.h"
#include "StandardMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

YandexMap::YandexMap(QWebEngineView *view, QWidget *offlinePanel, Hooks hooks, ConnectionTest online, QObject *parent)
    : QObject(parent), m_view(view), m_offline(offlinePanel), m_hooks(std::move(hooks)), m_online(std::move(online))
{
    // Ours, not the view's: the view outlives it when another map kind takes it over.
    auto *page = new SilentPage(this);
    m_view->setPage(page);
    // The page is a local file that loads the maps API from the network.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_scripts = new PageScripts(page, this);
    m_scripts->failureMessage = &YandexMap::pageFailedMessage;
    m_clock.start();
    SetBrowserEmulation();
}

QString YandexMap::pageFailedMessage(const QString &detail)
{
    return QStringLiteral(u"Карта не готова: %1").arg(detail);
}

bool YandexMap::IsOnline() const
{
    return m_ready.ready() && m_online();
}

bool YandexMap::hasDocument() const
{
    return PageNavigated && !m_view->url().isEmpty();
}

void YandexMap::RunPageScript(const QString &text)
{
    if (!IsOnline())
        return; // dropped without a trace
    if (!hasDocument())
        return;
    m_scripts->run(text);
}

void YandexMap::flush()
{
    if (!IsOnline() || !hasDocument()) {
        m_scripts->drop();
        return;
    }
    try {
        m_scripts->flush();
    } catch (const TravikError &) {
        pageFailed();
    }
}

void YandexMap::pageFailed()
{
    // The page's words stay inside: the user learns only that the map is out.
    const bool say = m_ready.callFailed(m_clock.elapsed());
    apply(MapReadiness::Action::Unload);
    Timer1Timer();
    if (say && m_hooks.setStatus)
        m_hooks.setStatus(mapUnavailableText());
}

void YandexMap::waitUntilDrawn()
{
    if (!IsOnline() || !hasDocument() || !m_view->isVisible())
        return;
    try {
        flush();
    } catch (const TravikError &) {
        return; // nothing more will be drawn
    }
    // Two animation frames after the last script: the page has painted it.
    // Not sooner than the load's pumping once gave the maps API, and while the
    // page still waits for pictures (its tiles), on until they came or the
    // time is up.
    auto drawn = std::make_shared<bool>(false);
    m_view->page()->runJavaScript(QStringLiteral("window.travikDrawn=false;requestAnimationFrame(function(){"
                                                 "requestAnimationFrame(function(){window.travikDrawn=true;});});"));
    QElapsedTimer waited;
    waited.start();
    auto asked = std::make_shared<bool>(false);
    while (!programEnding() && waited.elapsed() < kDrawWaitMs && (!*drawn || waited.elapsed() < kLeastDrawWaitMs)) {
        if (!*asked) {
            *asked = true;
            m_view->page()->runJavaScript(
                QStringLiteral("window.travikDrawn===true&&!Array.prototype.some.call(document.images,"
                               "function(i){return !i.complete;})"),
                [drawn, asked](const QVariant &v) {
                    *drawn = v.toBool();
                    *asked = false;
                });
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void YandexMap::ya_setic(const QString &a, const QString &b, const QString &c)
{
    RunPageScript(mapscripts::ya_setic(a, b, c));
}

void YandexMap::ya_clear()
{
    RunPageScript(QStringLiteral("ya_clear()"));
}

void YandexMap::ya_clear1()
{
    RunPageScript(QStringLiteral("ya_clear1()"));
}

void YandexMap::ya_add_point(int index, double lat, double lng)
{
    RunPageScript(mapscripts::ya_add_point(index, lat, lng));
}

void YandexMap::ya_add_point1(int index, double lat, double lng)
{
    RunPageScript(mapscripts::ya_add_point1(index, lat, lng));
}

void YandexMap::ya_mark(PointRef point, double lat, double lng)
{
    RunPageScript(mapscripts::ya_mark(mapscripts::pointName(point), lat, lng));
    flush();
}

void YandexMap::ya_mark_undefined()
{
    RunPageScript(QStringLiteral("ya_mark(\"undefined\",0,0)"));
}

void YandexMap::ya_pan()
{
    RunPageScript(QStringLiteral("ya_pan()"));
    flush();
}

void YandexMap::ya_pan1()
{
    RunPageScript(QStringLiteral("ya_pan1()"));
    flush();
}

void YandexMap::SaveMapPicture(const QString &path)
{
    flush(); // what the page could not draw is simply not in the picture
    viewPicture(m_view, m_picture);
    QString error;
    if (!jpeg::save(m_picture, path, &error))
        throw TravikError(error);
}

bool YandexMap::activate(QString *error)
{
    QDir().mkpath(QFileInfo(mapPagePath()).path());
    if (!WriteMapPage(error))
        return false;
    resetPageState(); // the browser was made silent with its page
    return true;
}

void YandexMap::close()
{
    RemoveMapPage();
}

void YandexMap::resetPageState()
{
    LastClickName.clear();
    PageNavigated = false;
    // the next tick navigates afresh and waits for the API again
    m_ready = MapReadiness();
    ++m_navigation;
    m_scripts->drop();
}

void YandexMap::apply(MapReadiness::Action action)
{
    if (action == MapReadiness::Action::Navigate) {
        ++m_navigation;
        m_scripts->drop();
        m_view->load(QUrl::fromLocalFile(mapPagePath()));
        PageNavigated = true;
        m_lastProbe = m_clock.elapsed();
    } else if (action == MapReadiness::Action::Unload) {
        ++m_navigation;
        PageNavigated = false;
        m_scripts->drop();
    }
}

void YandexMap::probeApi()
{
    // init has run exactly when the page's functions exist: the API loaded
    // and called its ready callback.
    // A page going away answers what is pending, also while this map is being
    // destroyed: the guard is cleared first.
    const int navigation = m_navigation;
    QPointer<YandexMap> self(this);
    m_view->page()->runJavaScript(QStringLiteral("typeof ya_mark === 'function'"), [self, navigation](const QVariant &v) {
        if (self && navigation == self->m_navigation && v.toBool())
            self->m_ready.apiArrived();
    });
}

bool YandexMap::readyForTrack()
{
    // a track opened at start waits until the page has its API, or is known not to get it
    return !m_online() || m_ready.settled();
}

void YandexMap::Timer1Timer(bool browserHeld)
{
    const qint64 now = m_clock.elapsed();
    apply(m_ready.tick(m_online(), now));
    if (m_ready.waiting() && now - m_lastProbe >= 100) {
        m_lastProbe = now;
        probeApi();
    }
    if (m_ready.showsPage()) {
        m_view->setEnabled(true);
        m_view->setVisible(!browserHeld);
        m_offline->hide();
    } else {
        m_view->setEnabled(false);
        m_view->setVisible(false);
        if (m_hooks.setNotice)
            m_hooks.setNotice(m_ready.notice());
        m_offline->show();
        m_offline->raise();
    }
}

void YandexMap::forgetLastClick()
{
    LastClickName.clear();
    const QString location = m_view->url().toString(QUrl::FullyEncoded);
    if (!mapscripts::clickValue(location))
        return;
    m_staleLocation = location;
    if (hasDocument())
        m_view->page()->runJavaScript(QStringLiteral("history.replaceState(null,'',location.href.split('#')[0])"));
}

void YandexMap::pollClicks()
{
    const QString location = m_view->url().toString(QUrl::FullyEncoded);
    if (!m_staleLocation.isEmpty()) {
        if (location == m_staleLocation)
            return;
        m_staleLocation.clear();
    }
    const auto v = mapscripts::clickValue(location);
    if (!v || *v == LastClickName || *v == QLatin1String("undefined"))
        return;
    LastClickName = *v;
    const bool compared = v->size() > 1 && v->at(1) == QLatin1Char('-');
    bool ok = false;
    const int index = (compared ? v->mid(2) : *v).toInt(&ok);
    if (!ok)
        throw TravikError(notValidIntegerMessage(compared ? v->mid(2) : *v));
    // The page has moved its own marker there already.
    if (m_hooks.pointClicked)
        m_hooks.pointClicked({compared ? TrackSlot::Compared : TrackSlot::Main, index});
}
