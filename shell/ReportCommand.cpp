/*
 * Runs the PDF report command. The save dialog proposes a name beside the main track, or in the
 * folder of the last report written in this session. An input box then asks for the points-table
 * spacing, and writeSurveyReport receives the tracks, the minimum cover and the local tiles from
 * Travik.ini. The folder and spacing are kept only after they succeed.
 */
#include "ReportCommand.h"

#include "IniDocument.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "SurveyReport.h"
#include "UserDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

ReportCommand::ReportCommand(Source source) : m_source(std::move(source)) {}

QString ReportCommand::caption()
{
    return QStringLiteral(u"Отчёт о трассе (PDF)...");
}

QString ReportCommand::dialogTitle()
{
    return QStringLiteral(u"Отчёт о трассе");
}

QString ReportCommand::filter()
{
    return QStringLiteral("PDF (*.pdf)");
}

QString ReportCommand::spacingPrompt()
{
    return QStringLiteral(u"Шаг таблицы точек, м (\"все\" — каждая точка):");
}

QString ReportCommand::spacingRefusal()
{
    // The bounds are shown through numfmt, in the user's decimal format.
    return QStringLiteral(u"Шаг таблицы точек — число метров от %1 до %2 или \"все\".")
        .arg(numfmt::formatReal(kMinSpacing), numfmt::formatReal(kMaxSpacing));
}

QString ReportCommand::writtenStatus(const QString &path)
{
    return QStringLiteral(u"Отчёт записан: ") + QDir::toNativeSeparators(path);
}

bool ReportCommand::available() const
{
    const LoadedTrack &track = m_source.main();
    // A track without a file path is not offered, because the path names the report and its first
    // folder.
    return !track.isEmpty() && !track.path().isEmpty();
}

void ReportCommand::run()
{
    if (!available())
        return;
    const LoadedTrack &main = m_source.main();
    // beside the track at first, then where the last report went
    const QString folder = m_folder.isEmpty() ? QFileInfo(main.path()).absolutePath() : m_folder;
    const QString proposed = QDir(folder).filePath(reportFileName(main.path()));
    QString output = userDialogs().saveFileName(dialogTitle(), proposed, {filter()}, filter(), nullptr);
    if (output.isEmpty())
        return;
    // A name with no extension gets ".pdf"; "report.v2" has the suffix "v2" and stays as typed.
    if (QFileInfo(output).suffix().isEmpty())
        output += QStringLiteral(".pdf");
    const std::optional<QString> answer = userDialogs().inputBox(spacingPrompt(), m_spacing);
    if (!answer)
        return;
    const auto spacing = parseSpacing(*answer);
    if (!spacing) {
        userDialogs().showMessage(spacingRefusal());
        return;
    }
    // The trimmed entry is stored only once it parses, so a refused entry never becomes the next
    // default.
    m_spacing = answer->trimmed();

    ReportInput in;
    in.main = &main;
    // Unset callbacks give no compared track and no minimum cover.
    in.compared = m_source.compared ? m_source.compared() : nullptr;
    in.minCover = m_source.minCover ? m_source.minCover() : std::nullopt;
    in.spacing = *spacing;
    in.tiles = localMapTiles(programFolder(), IniDocument::load(programPath(QStringLiteral("Travik.ini"))));
    in.program = m_source.program;
    QString error;
    // a long track takes a few seconds; the cursor goes back whatever happens
    struct Waiting {
        Waiting() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
        ~Waiting() { QGuiApplication::restoreOverrideCursor(); }
    };
    bool written = false;
    {
        const Waiting waiting;
        written = writeSurveyReport(in, output, &error);
    }
    if (!written) {
        userDialogs().showMessage(error);
        return;
    }
    // The folder is remembered only after a successful write.
    m_folder = QFileInfo(output).absolutePath();
    if (m_source.setStatus)
        m_source.setStatus(writtenStatus(output));
}
