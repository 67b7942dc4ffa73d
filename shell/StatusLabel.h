#pragma once

#include <QFont>
#include <QLabel>
#include <QStringList>

// The status text: one line in the label's own font while it fits; otherwise
// a smaller font, then two lines, so that a long readout stays readable in a
// narrow window instead of being cut.
class StatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLabel(QWidget *parent = nullptr);

    struct Fit {
        QFont font;
        QStringList lines; // one or two
        bool elided = false; // even the smallest font did not fit
    };
    static constexpr int kMinOneLinePixels = 10;
    static constexpr int kMinTwoLinePixels = 7;
    static Fit fit(const QString &text, const QFont &font, QSize room);
    Fit currentFit() const { return fit(text(), font(), contentsRect().size()); }

protected:
    void paintEvent(QPaintEvent *) override;
};
