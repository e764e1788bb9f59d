#include "FontBinding.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace views {

namespace {

// Lives as a child of the target and watches the width source.
class FontWidthBinding : public QObject {
public:
    FontWidthBinding(QWidget *target, QWidget *source, double fraction)
        : QObject(target), m_target(target), m_source(source), m_fraction(fraction)
    {
        setObjectName(QStringLiteral("wf-font-width-binding"));
        source->installEventFilter(this);
        apply();
    }
    ~FontWidthBinding() override
    {
        if (m_source)
            m_source->removeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_source && event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    void apply()
    {
        if (!m_source)
            return;
        const int px = fontPixelSizeForWidth(m_source->width(), m_fraction);
        QFont f = m_target->font();
        if (f.pixelSize() == px)
            return;
        f.setPixelSize(px);
        m_target->setFont(f);
    }

    QWidget *m_target;
    QPointer<QWidget> m_source;
    double m_fraction;
};

} // namespace

int fontPixelSizeForWidth(int width, double fraction)
{
    return std::max(1, int(std::lround(width * fraction)));
}

void bindFontToWidth(QWidget *target, QWidget *widthSource, double fraction)
{
    if (!target || !widthSource)
        return;
    const auto earlier = target->findChildren<QObject *>(QStringLiteral("wf-font-width-binding"),
                                                         Qt::FindDirectChildrenOnly);
    for (QObject *b : earlier)
        delete b;
    new FontWidthBinding(target, widthSource, fraction);
}

} // namespace views
