#pragma once

#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;
class QWebEngineSettings;
class TileSource;

// Answers the page's tile addresses "travik-tile:/{z}/{x}/{y}.png" from the
// tile source (the cache, or a map file before it); a tile that cannot be had fails, and the page leaves its place plain.
class TileSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    static constexpr const char *kScheme = "travik-tile";
    // Before the application object exists.
    static void registerScheme();

    // A page of this scheme gets no file access and no network but the
    // scheme: the settings, and a request interceptor on its profile that
    // refuses every other address (data: and blob: stay: they are the page's own).
    static void confine(QWebEngineProfile *profile, QWebEngineSettings *settings);

    TileSchemeHandler(TileSource *tiles, QObject *parent) : QWebEngineUrlSchemeHandler(parent), m_tiles(tiles) {}
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    TileSource *m_tiles;
};
