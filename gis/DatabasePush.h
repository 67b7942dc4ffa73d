#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

// The team database: every track of every instrument folder sent to one
// PostgreSQL/PostGIS database through GDAL's "PG:" connection, into
//   travik_tracks — a row per track: serial, alias, file name, description,
//                   start and end time, points, length, the line (EPSG:4326);
//   travik_points — a row per point: track, number, chainage, time, every
//                   field, frequency, the point (none without a fix).
// A track is the same track by serial and file name: pushed again it changes
// nothing but a description edited since. Each track goes in one transaction,
// so a connection lost on the way leaves no half track.

// A track file of an instrument folder.
struct PushTrack {
    QString serial; // the folder's name
    QString alias;  // Psevdo.ini of the folder
    QString path;
};

// Every *.trs of every folder under Traces, by serial then by file name.
std::vector<PushTrack> tracksToPush();

struct PushSummary {
    int sent = 0, updated = 0, unchanged = 0, failed = 0;
    QStringList problems; // one line per failed track: "file: why"
};

// "Отправлено трасс: 2, без изменений: 3, с ошибками: 0" (and the updated
// descriptions when there were any).
QString pushSummaryText(const PushSummary &summary);

// "PG:" is added when the text lacks it, and a connect timeout when it names
// none, so that an unreachable server is told instead of waited for.
QString pgConnection(const QString &text);

class DatabasePush
{
public:
    enum class Result { Sent, Updated, Unchanged, Failed };

    explicit DatabasePush(const std::atomic<bool> *cancel = nullptr);
    ~DatabasePush();
    DatabasePush(const DatabasePush &) = delete;
    DatabasePush &operator=(const DatabasePush &) = delete;

    // Connects and creates the tables when they are missing; false with the
    // reason ("Нет соединения с базой данных: …", "База данных отказала: …").
    // Use one object on one thread: GDAL reports errors per thread.
    bool open(const QString &connection, QString *errorMessage);
    Result push(const PushTrack &track, QString *errorMessage);

private:
    struct Impl;
    Impl *d;
};

// The whole push: connects, sends each track and says how each went. False
// when no track could be tried (no connection, the tables refused).
using PushProgress = std::function<void(int done, int total, const PushTrack &, DatabasePush::Result, const QString &why)>;
bool pushTracks(const QString &connection, const std::vector<PushTrack> &tracks, const PushProgress &progress,
                PushSummary *summary, QString *errorMessage, const std::atomic<bool> *cancel = nullptr);
