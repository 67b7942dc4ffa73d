#include "TrackExportCommand.h"

#include "TrackExport.h"
#include "UserDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

TrackExportCommand::TrackExportCommand(Source source)
    : m_source(std::move(source)), m_format(&kTrackExportFormats.front())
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
    return !m_source.points().empty() && !m_source.trackPath().isEmpty();
}

void TrackExportCommand::run()
{
    if (!available())
        return;
    const QString input = m_source.trackPath();
    QStringList filters;
    for (const TrackExportFormat &f : kTrackExportFormats)
        filters << exportFilter(f);
    // named after the track file, in the folder of the last export (at first the home folder)
    const QString folder = m_folder.isEmpty() ? QDir::homePath() : m_folder;
    const QString proposed = QDir(folder).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') +
                                                   QLatin1String(m_format->extension));
    QString chosenFilter;
    QString output =
        userDialogs().saveFileName(dialogTitle(), proposed, filters, exportFilter(*m_format), &chosenFilter);
    if (output.isEmpty())
        return;
    // The file's own extension decides; a name without one takes the filter's.
    const TrackExportFormat *format = exportFormatOfPath(output);
    if (!format) {
        const qsizetype row = filters.indexOf(chosenFilter);
        format = row >= 0 ? &kTrackExportFormats[size_t(row)] : m_format;
        if (QFileInfo(output).suffix().isEmpty())
            output += QLatin1Char('.') + QLatin1String(format->extension);
    }
    const ExportedTrack track = exportedTrack(m_source.points(), input, m_source.description());
    QString error;
    int skipped = 0;
    if (!exportTrackFile(track, *format, input, output, &error, &skipped)) {
        userDialogs().showMessage(error);
        return;
    }
    m_folder = QFileInfo(output).absolutePath();
    m_format = format;
    if (skipped > 0)
        userDialogs().showMessage(pointsWithoutPositionMessage(skipped));
}
