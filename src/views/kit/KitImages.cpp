/*
 * Turns SVG resources into pixmaps and icons. Both routes first make sure the resource file is
 * registered, then give the path to a QSvgRenderer. A pixmap is rendered once at the size asked
 * for, while an icon holds an engine that renders again at each size. Icons stay in a table
 * without a lock, so they belong to the GUI thread.
 */
#include "KitImages.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

// Outside the namespace: the macro declares a global function. The name is
// the resource file's base name (images.qrc).
static void initWfKitImages()
{
    Q_INIT_RESOURCE(images);
}

namespace views {

void initKitResources()
{
    static const bool done = (initWfKitImages(), true);
    Q_UNUSED(done);
}

QStringList images::all()
{
    return {logo, delivery, collection, consumable, decorator, proceed, phone,
            navigate, back, signatureMask, sync, find, offload, splash};
}

namespace {

// Draws the vector art at each requested size instead of scaling one bitmap,
// without leaning on an icon-engine plug-in being deployed.
class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(std::shared_ptr<QSvgRenderer> renderer) : m_renderer(std::move(renderer)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        // Multiplies the opacity already set: a painter at 0.5 draws disabled art at 0.2. The save
        // and restore around it keep that out of the caller's later drawing.
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * 0.4);
        m_renderer->render(painter, fitted(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return fitted(QRect(QPoint(0, 0), size)).size().toSize();
    }

    QIconEngine *clone() const override { return new SvgIconEngine(m_renderer); }
    QString key() const override { return QStringLiteral("wf-svg"); }

private:
    // The art keeps its aspect ratio, centred in the box.
    QRectF fitted(const QRect &box) const
    {
        // A 100x50 drawing in a 64x64 box becomes 64x32, 16 down from the top. Without a default
        // size there is no ratio to keep, so the art fills the box.
        QSizeF s = m_renderer->defaultSize();
        if (s.isEmpty())
            return box;
        s.scale(box.size(), Qt::KeepAspectRatio);
        return QRectF(box.x() + (box.width() - s.width()) / 2, box.y() + (box.height() - s.height()) / 2,
                      s.width(), s.height());
    }

    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace

QPixmap svgPixmap(const QString &resource, const QSize &size, qreal dpr)
{
    initKitResources();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QPixmap pm(size * dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size * dpr)));
    }
    // Set only after drawing, so that the painter above works in real pixels: 137x72 at a ratio of
    // 2 is drawn as 274x144 and still shows as 137x72.
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QIcon svgIcon(const QString &resource)
{
    initKitResources();
    static QHash<QString, QIcon> cache;
    const auto it = cache.constFind(resource);
    if (it != cache.constEnd())
        return *it;
    auto renderer = std::make_shared<QSvgRenderer>(resource);
    const QIcon icon = renderer->isValid() ? QIcon(new SvgIconEngine(renderer)) : QIcon();
    // A null icon is kept too, so an unreadable resource is not tried again.
    cache.insert(resource, icon);
    return icon;
}

} // namespace views
