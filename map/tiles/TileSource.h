#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A tile of the web map's grid: zoom, column, and row counted from the north
// (the page's order; a map file's rows are flipped where it is read).
struct TileId {
    int z = 0, x = 0, y = 0;
    friend bool operator==(const TileId &, const TileId &) = default;
};

// A tile picture as it is kept and served: its bytes and their type.
struct TilePicture {
    QByteArray bytes;
    QByteArray type; // "image/png" or "image/jpeg"
};

// Where the OpenStreetMap page's tiles come from: the network through the disk
// cache, a map file, or both in turn. The answer may come at once or later,
// always on the thread that asked.
class TileSource : public QObject
{
    Q_OBJECT
public:
    // The tile's picture, or nothing when there is no tile to show.
    using Answer = std::function<void(std::optional<TilePicture>)>;

    using QObject::QObject;
    virtual void get(const TileId &t, Answer answer) = 0;
    // Plain text naming where the pictures come from; empty: the page's own.
    virtual QString attribution() const { return {}; }
};
