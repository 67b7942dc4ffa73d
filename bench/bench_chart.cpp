// Painting one chart page costs what the page holds, not what the series hold:
// all eight series with 99,999 points against the same with 100 points.
#include "BenchUtil.h"
#include "LineChart.h"
#include "ProfileRenderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {

// Each series is cleared and refilled with n samples of a sine whose phase and level depend on s,
// so the eight curves differ.
void fill(LineChart &c, int n)
{
    for (int s = 0; s < c.seriesCount(); ++s) {
        c.clear(s);
        for (int i = 0; i < n; ++i)
            c.append(s, std::sin(i * 0.1 + s) * 100 + s * 10);
    }
}

double paintUs(LineChart &c)
{
    // One image the chart's size is reused for all 50 runs; the median in milliseconds × 1000
    // gives microseconds.
    QImage img(c.size(), QImage::Format_RGB32);
    return bench::medianMs(50, [&] {
               c.setPage(c.page()); // the layout is worked out again, as after a change
               // The painter is destroyed when the lambda returns, so painting ends inside the
               // timed span.
               QPainter p(&img);
               c.render(p);
           }) *
           1000.0;
}

// The whole-track profile of n points, painted 1920 px wide (as on a full-HD
// screen) in milliseconds: depth, a compared walk and the difference, a minimum
// cover with its sections.
double profilePaintMs(int n)
{
    const size_t count = size_t(n);
    // x is spaced 1.07 apart; depth is a slow swell plus a fast ripple, the compared walk drifts
    // slowly away from it, and delta is their difference.
    std::vector<double> x(count), depth(count), compared(count), delta(count);
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = i * 1.07;
        depth[size_t(i)] = 1.2 + 0.3 * std::sin(i * 0.01) + 0.05 * std::sin(i * 1.3);
        compared[size_t(i)] = depth[size_t(i)] + 0.1 * std::sin(i * 0.003);
        delta[size_t(i)] = compared[size_t(i)] - depth[size_t(i)];
    }
    ProfileContent content;
    content.depth = ProfileSeries(x, depth);
    content.compared = ProfileSeries(x, compared);
    content.delta = ProfileSeries(x, delta);
    content.length = x.back();
    content.minCover = 1.0;
    // Forty shallow sections, each x.back()/200 long, start at equal fortieths of the length: for
    // n = 100, x.back() = 105.93, giving sections about 0.53 long every 2.65.
    for (int i = 0; i < 40; ++i)
        content.shallow.emplace_back(x.back() * i / 40, x.back() * i / 40 + x.back() / 200);
    ProfileRenderer r;
    r.setContent(std::move(content));
    // The band runs from point n/2 to point n/2 + 9 (x[50] = 53.5 to x[59] = 63.13 for n = 100),
    // so n must exceed 18.
    r.setBand(std::make_pair(x[size_t(n / 2)], x[size_t(n / 2 + 9)]));
    QImage img(1920, 200, QImage::Format_RGB32);
    return bench::medianMs(30, [&] {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        r.paint(p, QRectF(0, 0, 1920, 200));
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen even when a display is present, so nothing is shown and the painting does not
    // depend on a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LineChart chart;
    chart.resize(900, 560);
    const LineChart::AxisId axes[] = {LineChart::RightAxis, LineChart::LeftAxis, LineChart::CustomAxis1,
                                      LineChart::CustomAxis0};
    // Axes are assigned in turn, so series s and s + 4 share an axis.
    for (int s = 0; s < 8; ++s)
        chart.addSeries(QStringLiteral("s%1").arg(s), QColor::fromHsv(s * 40, 255, 200), s < 4 ? 1 : 3, axes[s % 4]);
    chart.axis(LineChart::CustomAxis0).offset = 45;
    chart.axis(LineChart::CustomAxis1).offset = 45;
    chart.setMarginsPercent(10, 2, 10, 0);
    chart.setMarkerSize(0, 5, 10);

    fill(chart, 100);
    // Page 5 of the short series against page 5000 of the long ones, compared as equal work.
    chart.setPage(5);
    const double small = paintUs(chart);
    fill(chart, 99999);
    chart.setPage(5000);
    const double large = paintUs(chart);

    LineChart four;
    for (int s = 0; s < 4; ++s)
        four.addSeries(QStringLiteral("a%1").arg(s), Qt::black, 1, LineChart::LeftAxis);
    // The appends are interleaved across the four series, so all four grow together.
    const double appendMs = bench::medianMs(5, [&] {
        for (int s = 0; s < 4; ++s)
            four.clear(s);
        for (int i = 0; i < 99999; ++i)
            for (int s = 0; s < 4; ++s)
                four.append(s, i * 0.5);
    });

    bench::print("paint_us_99999", large, "us");
    bench::print("paint_us_100", small, "us");
    bench::print("append_4x99999_ms", appendMs, "ms");
    // A ratio near 1 means painting a page costs about the same however many points the series
    // hold.
    bench::print("paint_ratio", large / small, "x");

    const double profileLarge = profilePaintMs(99999);
    const double profileSmall = profilePaintMs(100);
    bench::print("profile_paint_ms_99999", profileLarge, "ms");
    bench::print("profile_paint_ms_100", profileSmall, "ms");
    bench::print("profile_paint_ratio", profileLarge / profileSmall, "x");
    return 0;
}
