/*
 * Hands the window's events to a ProfileRenderer. Painting goes to the renderer over the whole
 * widget. Pointer positions inside the plot become chainages through the renderer's chainageAt and
 * go out as signals. The wheel and a double click change the renderer's view and then repaint.
 * m_wheelRest carries the part of a wheel turn too small for a whole notch over to the next event.
 */
#include "ProfileWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

ProfileWidget::ProfileWidget(QWidget *parent) : QWidget(parent)
{
    // Without tracking, moves with no button pressed would not arrive, and pointerAt would follow
    // only drags.
    setMouseTracking(true);
    setMinimumHeight(90);
}

void ProfileWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    m_renderer.paint(p, QRectF(rect()));
}

bool ProfileWidget::overLine(double x) const
{
    const QRectF plot = plotRect();
    // Only the horizontal position is checked: any height inside the widget counts, so labels
    // above or below the plot still pick a chainage.
    return x >= plot.left() && x <= plot.right() && !m_renderer.content().depth.empty();
}

void ProfileWidget::mousePressEvent(QMouseEvent *e)
{
    const double x = e->position().x();
    if (e->button() == Qt::LeftButton && overLine(x))
        emit chainageChosen(m_renderer.chainageAt(x, plotRect()));
}

void ProfileWidget::mouseMoveEvent(QMouseEvent *e)
{
    const double x = e->position().x();
    // Leaving the plot sideways, or having no depth points, is reported like leaving the widget.
    if (!overLine(x)) {
        emit pointerLeft();
        return;
    }
    const double c = m_renderer.chainageAt(x, plotRect());
    // During a left drag the choice is emitted before pointerAt for the same chainage.
    if (e->buttons() & Qt::LeftButton)
        emit chainageChosen(c);
    emit pointerAt(c);
}

void ProfileWidget::mouseDoubleClickEvent(QMouseEvent *)
{
    m_renderer.showWhole();
    update();
}

void ProfileWidget::wheelEvent(QWheelEvent *e)
{
    // a notch of 120 eighths of a degree zooms by a quarter, around the pointer
    m_wheelRest += e->angleDelta().y();
    // Division truncates toward zero, so the rest keeps its sign: deltas of 90 and 90 give one
    // notch and keep 60, and −150 gives −1 and keeps −30.
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    if (notches != 0) {
        const QRectF plot = plotRect();
        const double at = m_renderer.chainageAt(e->position().x(), plot);
        const auto [from, to] = m_renderer.view();
        // Forward notches shrink the view to 0.8 each, backward ones widen it by 1.25; view 0…1000
        // m with the pointer at 500 becomes 100…900 after one notch, which setView then keeps
        // within the line.
        const double scale = std::pow(0.8, notches);
        m_renderer.setView(at - (at - from) * scale, at + (to - at) * scale);
        update();
    }
    e->accept();
}

void ProfileWidget::leaveEvent(QEvent *)
{
    emit pointerLeft();
}
