#include "FontBinding.h"

#include <QEvent>
#include <QPointer>
#include <QRegularExpression>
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
        if (m_inOwnSheet)
            return putInOwnSheet(px);
        QFont f = m_target->font();
        if (f.pixelSize() == px)
            return;
        f.setPixelSize(px);
        m_target->setFont(f);
        // A rule of the application's style sheet for this control (by its
        // name, say) would win over a font set in code; the bound size is the
        // control's own, so from then on it goes into the control's own
        // sheet, which comes before the application's.
        m_target->ensurePolished();
        if (m_target->font().pixelSize() != px && !m_target->styleSheet().contains(u'{')) {
            m_inOwnSheet = true;
            putInOwnSheet(px);
        }
    }

    void putInOwnSheet(int px)
    {
        static const QRegularExpression earlier(QStringLiteral("font-size:\\s*\\d+px;\\s*"));
        QString sheet = m_target->styleSheet();
        sheet.remove(earlier);
        if (!sheet.isEmpty() && !sheet.endsWith(u' '))
            sheet += u' ';
        m_target->setStyleSheet(sheet + QStringLiteral("font-size: %1px;").arg(px));
    }

    QWidget *m_target;
    QPointer<QWidget> m_source;
    double m_fraction;
    bool m_inOwnSheet = false;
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
