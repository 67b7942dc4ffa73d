#pragma once

#include <QWebEngineUrlSchemeHandler>

class TileCache;

// Answers the page's tile addresses "travik-tile:/{z}/{x}/{y}.png" from the
// tile cache; a tile that cannot be had fails, and the page leaves its place plain.
class TileSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    static constexpr const char *kScheme = "travik-tile";
    // Before the application object exists.
    static void registerScheme();

    TileSchemeHandler(TileCache *cache, QObject *parent) : QWebEngineUrlSchemeHandler(parent), m_cache(cache) {}
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    TileCache *m_cache;
};
