#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

// Values along the line, sorted by chainage, with the minimum and maximum of
// every block of them, so that any stretch's extremes cost the same however
// long the track.
class ProfileSeries
{
public:
    ProfileSeries() = default;
    // x: chainage in metres (sorted here if need be); y: the value there.
    ProfileSeries(std::vector<double> x, std::vector<double> y);

    bool empty() const { return m_x.empty(); }
    size_t size() const { return m_x.size(); }
    double x(size_t i) const { return m_x[i]; }
    double y(size_t i) const { return m_y[i]; }
    // The first point at or after chainage c.
    size_t lowerBound(double c) const;
    // The smallest and largest value of points first … last-1.
    std::optional<std::pair<double, double>> extremes(size_t first, size_t last) const;
    std::optional<std::pair<double, double>> extremes() const { return extremes(0, size()); }

private:
    static constexpr size_t kBlock = 64;
    std::vector<double> m_x, m_y;
    std::vector<double> m_blockMin, m_blockMax;
};

// What the profile shows: depth downward from the surface over chainage.
struct ProfileContent {
    ProfileSeries depth;    // the main track: chainage, depth of each point with a reading
    ProfileSeries compared; // the compared track's depths at its chainage on the main line
    ProfileSeries delta;    // compared − main depth, on an axis of its own
    double length = 0;      // of the main line, metres
    std::optional<double> minCover;
    std::vector<std::pair<double, double>> shallow; // sections below the minimum, from … to
};

// Draws the profile into any painter (the window's pane, a report's page). Its
// cost depends on the width drawn, not on the number of points: each pixel
// column draws the extremes of the points that fall in it.
class ProfileRenderer
{
public:
    ProfileRenderer();

    void setContent(ProfileContent content);
    const ProfileContent &content() const { return m_content; }
    // The stretch of chainage shown, kept within the line and at least 1 m long.
    void setView(double from, double to);
    void showWhole();
    std::pair<double, double> view() const { return {m_from, m_to}; }
    bool isWhole() const;
    // A stretch marked behind the curves (the chart's page), and a line at a chainage (the selection).
    void setBand(std::optional<std::pair<double, double>> band) { m_band = band; }
    void setMarker(std::optional<double> chainage) { m_marker = chainage; }
    void setFont(const QFont &font) { m_font = font; }
    const QFont &font() const { return m_font; }

    // Where the curves go inside `area`: less the room for the axes' labels.
    QRectF plotRect(const QRectF &area) const;
    double xOf(double chainage, const QRectF &plot) const;
    double chainageAt(double x, const QRectF &plot) const;
    // The deepest value the depth axis reaches.
    double depthRange() const { return m_depthMax; }

    void paint(QPainter &p, const QRectF &area) const;

    static QString depthTitle() { return QStringLiteral(u"Глубина, м"); }
    static QString deltaTitle() { return QStringLiteral(u"Δ глубины, м"); }
    static const QColor kMain, kCompared, kDelta, kShallow, kBand, kMinCover, kSurface;

private:
    void drawSeries(QPainter &p, const ProfileSeries &s, const QRectF &plot, double lo, double hi, bool down,
                    const QColor &color, qreal width) const;

    ProfileContent m_content;
    double m_from = 0, m_to = 1;
    double m_depthMax = 1;
    double m_deltaMax = 0;
    std::optional<std::pair<double, double>> m_band;
    std::optional<double> m_marker;
    QFont m_font;
};
