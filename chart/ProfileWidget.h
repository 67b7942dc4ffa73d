#pragma once

#include "ProfileRenderer.h"

#include <QWidget>

// The whole line's depth profile in the window: a press or a drag picks a
// chainage, the wheel zooms around the pointer, a double click shows the whole
// line again.
class ProfileWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ProfileWidget(QWidget *parent = nullptr);

    ProfileRenderer &renderer() { return m_renderer; }
    const ProfileRenderer &renderer() const { return m_renderer; }
    // After the renderer was changed from outside.
    void refresh() { update(); }
    QRectF plotRect() const { return m_renderer.plotRect(QRectF(rect())); }

signals:
    void chainageChosen(double chainage);
    void pointerAt(double chainage);
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    bool overLine(double x) const;

    ProfileRenderer m_renderer;
    int m_wheelRest = 0;
};
