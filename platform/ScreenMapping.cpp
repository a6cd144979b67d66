#include "platform/ScreenMapping.h"

#include <cmath>

namespace {

// One edge from one side to the other. At a scale such as 1.5 an edge can fall inside a pixel;
// every edge is rounded the same way, so a width stays within a pixel of the scaled width.
int mapEdge(int edge, int fromOrigin, int toOrigin, qreal scale)
{
    return toOrigin + int(std::lround((qreal(edge) - fromOrigin) * scale));
}

}  // namespace

ScreenMapping::ScreenMapping(const QRect &logical, const QRect &device)
{
    if (logical.isEmpty() || device.isEmpty())
        return;
    logical_ = logical;
    device_ = device;
    scaleX_ = qreal(device.width()) / logical.width();
    scaleY_ = qreal(device.height()) / logical.height();
}

QRect ScreenMapping::toDevice(const QRect &r) const
{
    const int left = mapEdge(r.x(), logical_.x(), device_.x(), scaleX_);
    const int top = mapEdge(r.y(), logical_.y(), device_.y(), scaleY_);
    const int right = mapEdge(r.x() + r.width(), logical_.x(), device_.x(), scaleX_);
    const int bottom = mapEdge(r.y() + r.height(), logical_.y(), device_.y(), scaleY_);
    return QRect(left, top, right - left, bottom - top);
}

QRect ScreenMapping::toLogical(const QRect &r) const
{
    const int left = mapEdge(r.x(), device_.x(), logical_.x(), 1.0 / scaleX_);
    const int top = mapEdge(r.y(), device_.y(), logical_.y(), 1.0 / scaleY_);
    const int right = mapEdge(r.x() + r.width(), device_.x(), logical_.x(), 1.0 / scaleX_);
    const int bottom = mapEdge(r.y() + r.height(), device_.y(), logical_.y(), 1.0 / scaleY_);
    return QRect(left, top, right - left, bottom - top);
}

QSize ScreenMapping::toLogical(const QSize &device) const
{
    return QSize(int(std::lround(device.width() / scaleX_)), int(std::lround(device.height() / scaleY_)));
}

QTransform ScreenMapping::toDeviceTransform() const
{
    QTransform t;
    t.translate(device_.x(), device_.y());
    t.scale(scaleX_, scaleY_);
    t.translate(-logical_.x(), -logical_.y());
    return t;
}
