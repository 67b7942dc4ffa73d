#pragma once

#include <QString>

class IniDocument;

// What Travik.ini ([Main]) says about tiles, read in one place for the
// window, the command line and the report.
struct TileSettings {
    QString addressTemplate; // MapTiles; empty: the default server
    QString mapFile;         // MapFile; empty: none
    bool bulkAllowed = false; // MapTilesBulk=1: the server allows downloading areas in advance
    int cacheMB = kDefaultCacheMB; // MapCacheMB

    static constexpr int kDefaultCacheMB = 500;
    static TileSettings read(const IniDocument &settings);
    qint64 cacheLimitBytes() const { return qint64(cacheMB) << 20; }
};
