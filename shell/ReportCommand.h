#pragma once

#include "LoadedTrack.h"

#include <QString>

#include <functional>
#include <optional>

// "Печать" → "Отчёт о трассе (PDF)...": the survey report of the main track
// (and of the compared one while the comparison is shown) with the window's
// minimum cover, to a file chosen in the save dialog, the points table at a
// spacing asked for in the input box.
class ReportCommand
{
public:
    // What the window has loaded and shows.
    struct Source {
        std::function<const LoadedTrack &()> main;
        std::function<const LoadedTrack *()> compared; // none while the comparison is not shown
        std::function<std::optional<double>()> minCover;
        std::function<void(const QString &)> setStatus;
        QString program; // "Travik 2.00"
    };
    explicit ReportCommand(Source source);

    static QString caption();     // the menu item
    static QString dialogTitle(); // the save dialog
    static QString filter();      // "PDF (*.pdf)"
    static QString spacingPrompt();
    static QString spacingRefusal();
    static QString writtenStatus(const QString &path);

    // A main track is loaded.
    bool available() const;
    // The save dialog, the spacing, then the file; a refusal or a failure is
    // told in a message.
    void run();

private:
    Source m_source;
    QString m_folder;                        // where the last report went in this run
    QString m_spacing = QStringLiteral("10"); // the spacing given last
};
