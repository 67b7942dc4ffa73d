/*
 * Mirrors one marker set of the page: each call becomes a page script call for the set's id, and
 * m_points keeps, per marker, the track point it stands for. The page numbers a new marker by its
 * list's length and add pushes onto m_points, so indices on both sides match.
 */
#include "TGMMarker.h"

#include "MapScripts.h"
#include "TGMMap.h"

#include <algorithm>

TGMMarker::TGMMarker(TGMMap &map, int id) : m_map(map), m_id(id) {}

void TGMMarker::add(int point, double lat, double lng, const QString &title, const QString &icon)
{
    m_map.run(QStringLiteral("mkAdd(%1,%2,%3,%4,%5)")
                  .arg(m_id)
                  .arg(mapscripts::number(lat), mapscripts::number(lng), mapscripts::quoted(title), mapscripts::quoted(icon)));
    m_points.push_back(point);
}

int TGMMarker::pointAt(int marker) const
{
    // Indices outside the set give -1 instead of reading past the list.
    return marker >= 0 && marker < count() ? m_points[size_t(marker)] : -1;
}

int TGMMarker::markerOf(int point) const
{
    // Binary search, valid because points are added in increasing order: with points {0, 2, 5},
    // markerOf(5) is 2 and markerOf(3) is -1.
    const auto it = std::lower_bound(m_points.begin(), m_points.end(), point);
    return it != m_points.end() && *it == point ? int(it - m_points.begin()) : -1;
}

void TGMMarker::clear()
{
    m_map.run(QStringLiteral("mkClear(%1)").arg(m_id));
    m_points.clear();
}

void TGMMarker::setIcon(int index, const QString &icon)
{
    m_map.run(QStringLiteral("mkIcon(%1,%2,%3)").arg(m_id).arg(index).arg(mapscripts::quoted(icon)));
}

void TGMMarker::setAllIcons(const QString &icon)
{
    m_map.run(QStringLiteral("mkIconAll(%1,%2)").arg(m_id).arg(mapscripts::quoted(icon)));
}

void TGMMarker::setVisible(bool visible)
{
    m_map.run(QStringLiteral("mkVisible(%1,%2)").arg(m_id).arg(visible ? "true" : "false"));
}

void TGMMarker::centerOn(int index)
{
    m_map.run(QStringLiteral("mkCenter(%1,%2)").arg(m_id).arg(index));
}
