#pragma once

#include "LoadedTrack.h"

#include <QString>

#include <functional>

struct ExportFormat;

// "Загрузить" → "Экспорт трассы...": the main track as the window loaded it,
// written in one of the export formats (CSV, GPX, KML, GeoJSON, GeoPackage,
// Shapefile, DXF) to a file chosen in the save dialog.
class TrackExportCommand
{
public:
    // What the window has loaded.
    struct Source {
        std::function<const LoadedTrack &()> track; // the main track, its description as shown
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
    const ExportFormat *m_format = nullptr; // the format chosen last
};
