#pragma once

#include <QString>

#include <vector>

class TGMMap;

// A set of markers on the map, addressed by their index in order of adding.
// Each stands for a point of its track; points without a position have none,
// so a marker's index and its point's index can differ.
class TGMMarker
{
public:
    TGMMarker(TGMMap &map, int id);

    int id() const { return m_id; }
    int count() const { return int(m_points.size()); }

    // Points are added in increasing order.
    void add(int point, double lat, double lng, const QString &title, const QString &icon);
    // The point a marker stands for, and the marker of a point; -1 for none.
    int pointAt(int marker) const;
    int markerOf(int point) const;
    void clear();
    void setIcon(int index, const QString &icon);
    void setAllIcons(const QString &icon);
    void setVisible(bool visible);
    void centerOn(int index);
    // The page was built anew: it holds no markers.
    void forget() { m_points.clear(); }

private:
    TGMMap &m_map;
    int m_id;
    std::vector<int> m_points; // by marker index
};
