#include "TrackLoader.h"

#include "ChartPane.h"
#include "MapPane.h"
#include "MapScripts.h"
#include "ProgramEnding.h"
#include "StandardMessages.h"
#include "TrackFile.h"
#include "TrackFolders.h"
#include "TrackSet.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFileInfo>

#include <chrono>
#include <future>
#include <memory>

namespace {

// Long enough for the gauge to move and the window to answer, short enough
// that the pumping costs nothing against the points.
constexpr qint64 kPumpEveryNs = 15'000'000;

QElapsedTimer &loadClock()
{
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t;
}

} // namespace

TrackLoader::TrackLoader(ChartPane &chart, TrackSet &tracks, View view)
    : m_chart(chart), m_tracks(tracks), m_view(std::move(view))
{
}

TrackLoader::~TrackLoader()
{
    *m_alive = false;
}

void TrackLoader::takePendingPreview()
{
    if (!m_pendingPreview || m_loading)
        return;
    const QString preview = *m_pendingPreview;
    m_pendingPreview.reset();
    if (programEnding())
        return; // the program is ending: no picture of a map going away
    MapPane &map = m_view.map();
    if (!map.IsOnline() || m_mapFailed || QFileInfo::exists(preview))
        return;
    // Waiting for the map lets the window answer: meanwhile a new load is
    // refused as during a load, so the picture is of this track.
    m_loading = true;
    struct Done {
        TrackLoader *l;
        ~Done() { l->m_loading = false; }
    } done{this};
    map.waitUntilDrawn();
    if (!programEnding())
        map.SaveMapPicture(preview);
}

QString TrackLoader::emptyTrackMessage()
{
    return QStringLiteral(u"Файл трассы пустой!!!");
}

QString TrackLoader::busyMessage()
{
    return QStringLiteral(u"Идёт загрузка трассы, дождитесь её окончания.");
}

QString TrackLoader::mapNotReadyText(const QString &detail)
{
    return QStringLiteral(u"Трасса загружена без карты (%1)").arg(detail);
}

void TrackLoader::mapCall(const std::function<void(MapPane &)> &call)
{
    if (m_mapFailed)
        return;
    try {
        call(m_view.map());
    } catch (const TravikError &e) {
        // The load goes on without the map; the status line says so once.
        m_mapFailed = true;
        m_mapError = e.message();
    }
}

void TrackLoader::pump(int i)
{
    // The program is ending: the map gets no more points (the load goes on
    // without it, and takes no picture).
    if (programEnding())
        throw TravikError(QStringLiteral(u"программа завершается"));
    // Due a fixed time after the last pump returned, not after it began: a
    // repaint that takes longer than the interval must not make every point pump.
    if (i != 0 && loadClock().nsecsElapsed() - m_lastPumpNs < kPumpEveryNs)
        return;
    ++m_pumps;
    m_view.setGauge(i);
    QCoreApplication::processEvents();
    m_lastPumpNs = loadClock().nsecsElapsed();
}

bool TrackLoader::LoadTrack(const QString &path, TrackSlot slot)
{
    if (m_loading)
        throw TravikError(busyMessage());
    // the map still shows the last track: its picture first
    takePendingPreview();
    m_loading = true;
    m_mapFailed = false;
    m_pumps = 0;
    m_timings = {};
    QElapsedTimer clock;
    clock.start();
    const auto mark = [&clock](double &at) { at = clock.nsecsElapsed() / 1e6; };
    struct Done {
        TrackLoader *l;
        ~Done() { l->m_loading = false; }
    } done{this};
    // A large file takes a while to parse: on its own thread, while the
    // window goes on answering.
    auto parsing = std::async(std::launch::async, [path] { return std::make_unique<TrackFileReader>(path); });
    while (parsing.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    const std::unique_ptr<TrackFileReader> parsed = parsing.get();
    if (programEnding())
        return false; // nothing of it was shown yet
    TrackFileReader &reader = *parsed;
    mark(m_timings.read);
    const int n = reader.pointCount();
    if (const QString problem = reader.problem(path); !problem.isEmpty()) {
        m_view.showMessage(problem);
        return false;
    }
    if (n == 0) {
        m_view.showMessage(emptyTrackMessage());
        return false;
    }
    mapCall([](MapPane &m) { mapscripts::setDeliveredIcons(m); });
    const bool truncated = reader.truncated();
    const int pointsInFile = reader.dotsCount() - 1;
    const QString description = reader.description();
    // The points move into the loaded tracks as the reader made them; the
    // chart and the selection follow the change.
    m_tracks.setTrack(slot, LoadedTrack(reader.takePoints(), path, description));
    const LoadedTrack &track = m_tracks.track(slot);
    mark(m_timings.model);
    m_view.showBrowser(false);
    m_view.showGauge(n);
    // A map that takes the points one by one lets the window answer between them.
    mapCall([&](MapPane &m) { m.setTrack(slot, track, [this](int i) { pump(i); }); });
    mark(m_timings.map);
    if (const auto caption = frequencyLabel(m_tracks.mainFirstPoint().fr_sel_flag))
        m_view.setFrequency(*caption);
    if (slot == TrackSlot::Main) {
        // an item with only its icon would not say what it is for
        m_view.setDescriptionCaption(description.isEmpty() ? defaultTrackDescription() : description);
    }
    const QString preview = previewPicture(path);
    bool previewWaitRanOut = false;
    const bool keepsSelection = m_view.map().habits().loadKeepsSelection;
    if (programEnding())
        m_mapFailed = true; // no fitting, no picture
    if (keepsSelection) {
        // Fitted and pictured once the map says it has drawn; a hidden view
        // would give a blank picture, so it is shown first.
        m_view.showBrowser(true);
        mapCall([&](MapPane &m) {
            if (m.IsOnline())
                previewWaitRanOut =
                    !m.afterLoad(slot == TrackSlot::Main && !QFileInfo::exists(preview) ? preview : QString());
        });
        m_view.hideGauge();
        m_chart.showFirstPageIfPastEnd(slot);
    } else {
        mapCall([](MapPane &m) {
            m.ya_mark_undefined();
            m.ya_pan();
            m.flush();
        });
        m_view.hideGauge();
        m_view.showBrowser(true);
        m_chart.endTrack();
    }

    mark(m_timings.shown);
    QStringList notes;
    if (truncated)
        notes << QStringLiteral(u"загружены первые %1 точек из %2").arg(MaxTrackPoints).arg(pointsInFile);
    if (m_mapFailed)
        notes << mapNotReadyText(m_mapError);
    if (previewWaitRanOut)
        notes << QStringLiteral(u"карта не загрузилась за 10 с, снимок карты не сохранён");
    if (!notes.isEmpty())
        m_view.setStatus(QLatin1Char(' ') + notes.join(QStringLiteral("; ")));

    // The picture once the page has drawn the track, after the user has it on
    // the screen; none when it cannot be taken.
    if (!keepsSelection && slot == TrackSlot::Main && !QFileInfo::exists(preview) &&
        m_view.map().IsOnline() && !m_mapFailed) {
        m_pendingPreview = preview;
        // a moment later, so the page has put the track on the screen first
        QTimer::singleShot(kPreviewAfterMs, qApp, [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (const auto a = alive.lock(); !a || !*a)
                return;
            try {
                takePendingPreview();
            } catch (const TravikError &e) {
                m_view.showMessage(e.message());
            }
        });
    }
    mark(m_timings.preview);
    return true;
}

void TrackLoader::describe()
{
    const QString path = m_tracks.chosenMainPath();
    if (path.isEmpty())
        return;
    // The caption "Описание файла" stands for no description: it is not offered as one.
    QString current = m_view.descriptionCaption();
    if (current == defaultTrackDescription())
        current.clear();
    const std::optional<QString> answer = m_view.askText(QStringLiteral(u"Введите описание файла трассы:"), current);
    if (!answer || answer->isEmpty())
        return; // cancelled or emptied: nothing is written
    const QString &text = *answer;
    QString error;
    if (!writeTrackDescription(path, text, &error))
        throw TravikError(error);
    m_view.setDescriptionCaption(text);
    if (path == m_tracks.main().path())
        m_tracks.setDescription(TrackSlot::Main, text);
}
