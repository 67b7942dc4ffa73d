#pragma once

#include "TrackPoint.h"

#include <QString>

#include <functional>
#include <span>

struct TrackExportFormat;

// "Загрузить" → "Экспорт трассы...": the main track as the window loaded it,
// written as CSV, GPX, KML or GeoJSON to a file chosen in the save dialog.
class TrackExportCommand
{
public:
    // What the window has loaded.
    struct Source {
        std::function<std::span<const TrackPoint>()> points; // the main track's points
        std::function<QString()> trackPath;                  // the file they came from
        std::function<QString()> description;                // the description shown
    };
    explicit TrackExportCommand(Source source);

    static QString caption();     // the menu item
    static QString dialogTitle(); // the save dialog

    // A main track is loaded.
    bool available() const;
    // The save dialog, then the file; a refusal, a failure and the points left
    // out are told in a message.
    void run();

private:
    Source m_source;
    QString m_folder;                          // where the last export went in this run
    const TrackExportFormat *m_format = nullptr; // the format chosen last
};
