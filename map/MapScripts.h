#pragma once

#include "LoadedTrack.h"

#include <QString>

#include <optional>

class MapPane;

// The exact script texts the map page is sent, and the click value it reports.
namespace mapscripts {

// A script string literal: quotes, backslashes and line breaks escaped, so
// that no text (a folder with a quote in its name) can break out of it.
QString quoted(const QString &text);
QString number(double v); // general format with "." as separator

QString ya_setic(const QString &mainIcon, const QString &comparedIcon, const QString &markIcon);
QString ya_add_point(int index, double lat, double lng);
QString ya_add_point1(int index, double lat, double lng);
QString ya_mark(const QString &name, double lat, double lng);

// The name a page knows a point by: its index, after "1-" on the compared
// track; and back, none for a name that is not of that form.
QString pointName(PointRef point);
std::optional<PointRef> parsePointName(const QString &name);

// The icon addresses of a load: the executable's folder with "/" separators,
// then "/media/" and the file name; no scheme in front.
QString iconAddress(const QString &programFolder, const QString &file);
// Gives the map the icons of both tracks and of the mark, from where they are
// delivered with the program (which need not be where the data are).
void setDeliveredIcons(MapPane &map);

// The value after "name=" in the location's fragment; none when there is no
// fragment or nothing after "name=".
std::optional<QString> clickValue(const QString &location);

} // namespace mapscripts
