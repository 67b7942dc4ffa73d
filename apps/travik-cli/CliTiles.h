#pragma once

#include <QStringList>

// travik-cli tiles --around TRACK.trs [--zoom MIN-MAX] [--program-folder DIR]:
// downloads the tiles of the track's area (with a margin) into the map cache,
// from a server that allows it. 0 done, 1 refused or failed, 2 wrong usage.
int runTiles(const QStringList &args);
