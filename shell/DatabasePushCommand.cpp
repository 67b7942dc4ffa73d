/*
 * Sends every saved track to a PostGIS database on a worker thread while a local event loop keeps
 * the window answering. run reads the connection from the Main/Database setting or asks for it,
 * collects the tracks, and starts pushTracks with a shared cancel flag. Progress goes to the
 * View's setStatus through calls queued on the loop. When the worker ends, the summary and at most
 * five problems are shown, and a connection the user typed is written back only after it
 * connected.
 */
#include "DatabasePushCommand.h"

#include "DatabasePush.h"
#include "IniDocument.h"
#include "SettingsFile.h"
#include "UserDialogs.h"

#include <QEventLoop>
#include <QStringList>

#include <thread>

namespace {

QString storedConnection()
{
    // Blank or whitespace-only values count as missing, so run asks for the connection instead.
    return IniDocument::load(settingsFilePath()).readString(u"Main", u"Database", QString()).trimmed();
}

// Keeps every other line of the settings, as the window's own write does.
QString storeConnection(const QString &connection)
{
    IniDocument::LoadStatus status;
    IniDocument ini = IniDocument::load(settingsFilePath(), &status);
    QString error;
    // A settings file that exists but could not be read is left untouched and the returned text
    // says so; an empty return means the key was saved.
    if (status != IniDocument::LoadStatus::Ok && status != IniDocument::LoadStatus::Missing)
        return QStringLiteral("Unable to write to %1").arg(settingsFilePath());
    ini.setString(u"Main", u"Database", connection);
    ini.save(settingsFilePath(), &error);
    return error;
}

QString noTracksMessage()
{
    return QStringLiteral(u"Нет сохранённых трасс !!!");
}

} // namespace

DatabasePushCommand::DatabasePushCommand(View view, QObject *parent) : QObject(parent), m_view(std::move(view)) {}

DatabasePushCommand::~DatabasePushCommand()
{
    // This is the flag run hands to pushTracks, so a push still under way can stop between two
    // points.
    m_cancel = true;
}

QString DatabasePushCommand::caption()
{
    return QStringLiteral(u"Отправить в базу данных...");
}

QString DatabasePushCommand::connectionPrompt()
{
    return QStringLiteral(u"Подключение к базе данных PostGIS (строка GDAL «PG:»):");
}

QString DatabasePushCommand::busyMessage()
{
    return QStringLiteral(u"Отправка в базу данных уже идёт");
}

QString DatabasePushCommand::progressText(int done, int total)
{
    return QStringLiteral(u"Отправка в базу данных: %1 из %2").arg(done).arg(total);
}

void DatabasePushCommand::run()
{
    if (m_running) {
        userDialogs().showMessage(busyMessage());
        return;
    }
    QString connection = storedConnection();
    const bool asked = connection.isEmpty();
    if (asked) {
        const std::optional<QString> answer =
            userDialogs().inputBox(connectionPrompt(), QStringLiteral("PG:host=localhost dbname=travik"));
        if (!answer || answer->trimmed().isEmpty())
            return;
        connection = answer->trimmed();
    }
    const std::vector<PushTrack> tracks = tracksToPush();
    if (tracks.empty()) {
        userDialogs().showMessage(noTracksMessage());
        return;
    }

    // Set before the worker starts so a second run during the nested loop is turned away with
    // busyMessage.
    m_running = true;
    m_cancel = false;
    m_view.setStatus(progressText(0, int(tracks.size())));
    PushSummary summary;
    QString error;
    bool connected = false;
    QEventLoop loop;
    // GDAL's calls block; the window keeps answering while they run. Whatever
    // the worker posts goes to the loop, and dies with it.
    std::thread worker([&] {
        connected = pushTracks(
            connection, tracks,
            [&](int done, int total, const PushTrack &, DatabasePush::Result, const QString &) {
                // Queued with the loop as context, so setStatus runs on the window's thread; done
                // and total are captured by value because the call runs later.
                QMetaObject::invokeMethod(&loop, [this, done, total] { m_view.setStatus(progressText(done, total)); },
                                          Qt::QueuedConnection);
            },
            &summary, &error, &m_cancel);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the program quits: the push stops between two points.
    m_cancel = true;
    // The join must come before the locals the worker refers to (summary, error, connection, the
    // loop) go out of scope.
    worker.join();
    m_running = false;

    if (!connected) {
        m_view.setStatus(QString());
        userDialogs().showMessage(error);
        return;
    }
    const QString text = pushSummaryText(summary);
    m_view.setStatus(text);
    QStringList lines{text};
    // the first reasons are the useful ones; the rest usually repeat them
    lines += summary.problems.mid(0, 5);
    // With seven problems, five are listed and an ellipsis follows.
    if (summary.problems.size() > 5)
        lines << QStringLiteral("…");
    if (asked) {
        if (const QString failed = storeConnection(connection); !failed.isEmpty())
            lines << failed;
    }
    userDialogs().showMessage(lines.join(QLatin1Char('\n')));
}
