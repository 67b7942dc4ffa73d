/*
 * Writes the main track to a file the user picks, in one of the export formats, and keeps the
 * folder and format of the last successful export for the next save dialog. run builds one filter
 * per entry of exportFormats() in that order, proposes a name and asks through userDialogs(). It
 * then settles on a format and hands track, format and path to exportTrack.
 */
#include "TrackExportCommand.h"

#include "ExportFormats.h"
#include "UserDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// The first export format is the one offered until an export succeeds with another.
TrackExportCommand::TrackExportCommand(Source source)
    : m_source(std::move(source)), m_format(&exportFormats().front())
{
}

QString TrackExportCommand::caption()
{
    return QStringLiteral(u"Экспорт трассы...");
}

QString TrackExportCommand::dialogTitle()
{
    return QStringLiteral(u"Экспорт трассы");
}

bool TrackExportCommand::available() const
{
    const LoadedTrack &track = m_source.track();
    return !track.isEmpty() && !track.path().isEmpty();
}

void TrackExportCommand::run()
{
    if (!available())
        return;
    const QString input = m_source.track().path();
    QStringList filters;
    for (const ExportFormat &f : exportFormats())
        filters << exportFormatFilter(f);
    // named after the track file, in the folder of the last export (at first the home folder)
    const QString folder = m_folder.isEmpty() ? QDir::homePath() : m_folder;
    const QString proposed = QDir(folder).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') +
                                                   QLatin1String(m_format->extension));
    QString chosenFilter;
    QString output =
        userDialogs().saveFileName(dialogTitle(), proposed, filters, exportFormatFilter(*m_format), &chosenFilter);
    if (output.isEmpty())
        return;
    // The file's own extension decides; a name without one takes the filter's.
    const ExportFormat *format = exportFormatForPath(output);
    if (!format) {
        // The filters were built in exportFormats() order, so a filter's row is also its format's
        // index: choosing the third filter gives exportFormats()[2]. A filter not in the list
        // falls back to the last used format. A name with an extension that no format claims keeps
        // that extension but is written in the filter's format.
        const qsizetype row = filters.indexOf(chosenFilter);
        format = row >= 0 ? &exportFormats()[size_t(row)] : m_format;
        if (QFileInfo(output).suffix().isEmpty())
            output += QLatin1Char('.') + QLatin1String(format->extension);
    }
    QString error;
    int skipped = 0;
    if (!exportTrack(m_source.track(), *format, output, &error, &skipped)) {
        userDialogs().showMessage(error);
        return;
    }
    // Folder and format are remembered only after a successful write, so a failed or cancelled
    // export leaves the next proposal unchanged.
    m_folder = QFileInfo(output).absolutePath();
    m_format = format;
    if (skipped > 0)
        userDialogs().showMessage(pointsWithoutPositionMessage(skipped));
}
