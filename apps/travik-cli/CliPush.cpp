/*
 * Implements the push command. It parses --db and --program-folder and gathers the tracks with
 * tracksToPush. pushTracks then sends them and reports each track through a callback that prints
 * one numbered line: "done/total serial/file: result". Lines for failed tracks go to stderr and
 * the rest to stdout. A summary line ends the output.
 */
#include "CliPush.h"

#include "CliInstrument.h"
#include "DatabasePush.h"
#include "ProgramFolder.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void printLine(FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toUtf8().constData());
    std::fflush(to);
}

// Failed leaves the switch and gets the shared error text with its reason appended.
QString resultText(DatabasePush::Result r, const QString &why)
{
    switch (r) {
    case DatabasePush::Result::Sent: return QStringLiteral(u"отправлена");
    case DatabasePush::Result::Updated: return QStringLiteral(u"обновлено описание");
    case DatabasePush::Result::Unchanged: return QStringLiteral(u"без изменений");
    case DatabasePush::Result::Failed: break;
    }
    return QStringLiteral(u"ошибка: ") + why;
}

} // namespace

int runPush(const QStringList &args)
{
    QStringList rest = args;
    bool missing = false;
    const QString connection = takeOption(rest, QStringLiteral("--db"), &missing);
    const QString folder = takeOption(rest, QStringLiteral("--program-folder"), &missing);
    // A connection string is required, and any leftover argument is wrong usage.
    if (missing || connection.isEmpty() || !rest.isEmpty())
        return 2;
    if (!folder.isEmpty())
        setProgramFolder(folder);

    const std::vector<PushTrack> tracks = tracksToPush();
    PushSummary summary;
    QString error;
    const bool connected = pushTracks(
        connection, tracks,
        [](int done, int total, const PushTrack &t, DatabasePush::Result r, const QString &why) {
            printLine(r == DatabasePush::Result::Failed ? stderr : stdout,
                      QStringLiteral("%1/%2 %3/%4: %5")
                          .arg(done)
                          .arg(total)
                          .arg(t.serial, QFileInfo(t.path).fileName(), resultText(r, why)));
        },
        &summary, &error);
    // Failing to connect gives exit 1 with no summary. Once connected, the exit code is 1 only
    // when some track failed.
    if (!connected) {
        printLine(stderr, error);
        return 1;
    }
    printLine(stdout, pushSummaryText(summary));
    return summary.failed > 0 ? 1 : 0;
}
