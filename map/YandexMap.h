#pragma once

#include "ConnectionTest.h"
#include "MapPane.h"
#include "MapReadiness.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>

class PageScripts;
class QLabel;
class QWebEngineView;
class QWidget;

// travik's map: the generated page in the browser view, driven by script
// texts; the connection following, the offline panel and the click polling.
class YandexMap : public QObject, public MapPane
{
    Q_OBJECT
public:
    using Hooks = MapPaneHooks;
    YandexMap(QWebEngineView *view, QWidget *offlinePanel, Hooks hooks, ConnectionTest online,
              QObject *parent = nullptr);

    // MapPane: each operation is one script text. Texts are queued and sent
    // joined, in order; ya_mark, SaveMapPicture and flush() send at once. A
    // page that fails is given up on like a page without its API: the status
    // line says so once, and nothing is thrown.
    void ya_setic(const QString &mainIcon, const QString &comparedIcon, const QString &markIcon) override;
    void ya_clear() override;
    void ya_clear1() override;
    void ya_add_point(int index, double lat, double lng) override;
    void ya_add_point1(int index, double lat, double lng) override;
    void ya_mark(PointRef point, double lat, double lng) override;
    void ya_mark_undefined() override;
    void ya_pan() override;
    void ya_pan1() override;
    void SaveMapPicture(const QString &path) override;
    // The system reports a connection and the page's API has arrived.
    bool IsOnline() const override;

    void RunPageScript(const QString &text);
    // Sends what is queued and waits until every execution sent so far has
    // answered.
    void flush() override;
    void waitUntilDrawn() override;

    // The activation step: the page written, LastClickName empty, PageNavigated false.
    bool activate(QString *error) override;
    void resetPageState();
    // Closing: the page and its folder removed.
    void close() override;
    void Timer1Timer(bool browserHeld = false) override;
    // The page's location polled: a click it holds is reported once.
    void pollClicks() override;
    // The page's location still names the last click: it is taken off the
    // page, and until it is gone that location is not taken for a click.
    // Only a new click selects, the point of that name too.
    void forgetLastClick() override;
    // The browser has not been sent to the page: it is not shown.
    bool mayShowView() const override { return PageNavigated; }

    bool PageNavigated = false;
    bool readyForTrack() override;
    QString LastClickName;
    const MapReadiness &readiness() const { return m_ready; }

    static QString pageFailedMessage(const QString &detail);
    // The longest wait for the page to draw before its picture is taken.
    // The preview's wait: at least what 501 pumps of 1 ms gave the page, at
    // most this long for tiles still coming.
    static constexpr int kLeastDrawWaitMs = 510;
    static constexpr int kDrawWaitMs = 5000;

private:
    bool hasDocument() const;
    QString m_staleLocation; // the location holding a click that was forgotten
    void apply(MapReadiness::Action action);
    void probeApi();
    void pageFailed();

    QWebEngineView *m_view;
    QWidget *m_offline;
    Hooks m_hooks;
    ConnectionTest m_online;
    PageScripts *m_scripts;
    QImage m_picture;
    MapReadiness m_ready;
    QElapsedTimer m_clock;
    qint64 m_lastProbe = -1000000;
    int m_navigation = 0; // answers of an older page are not believed
};
