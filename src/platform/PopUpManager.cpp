#include "PopUpManager.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

constexpr const char *ParentProperty = "wf_popUpParent";
constexpr const char *ShadeProperty = "wf_popUpShade";

bool within(const QWidget *w, const QWidget *root)
{
    return w && root && (w == root || root->isAncestorOf(w));
}

// The widgets of `popup` that Tab can reach, in focus-chain order.
QList<QWidget *> tabStops(QWidget *popup)
{
    QList<QWidget *> out;
    QWidget *w = popup;
    do {
        if (within(w, popup) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(popup))
            out.append(w);
        w = w->nextInFocusChain();
    } while (w && w != popup);
    return out;
}

// Covers the whole window under a modal pop-up and keeps the widgets beneath
// from the user: it takes their clicks, and while it is the top shade of its
// window, keyboard focus stays in its pop-up (Tab cycles there) and no key
// press or shortcut reaches a widget beneath.
class ModalShade : public QWidget {
public:
    explicit ModalShade(QWidget *window) : QWidget(window), m_previousFocus(window->focusWidget())
    {
        setObjectName(u"modalShade"_s);
        setGeometry(window->rect());
        window->installEventFilter(this);
        setFocusPolicy(Qt::NoFocus);
        qApp->installEventFilter(this);
    }

    void cover(QWidget *popup) { m_popup = popup; }
    QWidget *previousFocus() const { return m_previousFocus; }

    // Focus to the pop-up's first tab stop, or to the pop-up itself.
    void focusInto(Qt::FocusReason reason, bool last = false)
    {
        if (!m_popup)
            return;
        const QList<QWidget *> stops = tabStops(m_popup);
        QWidget *target = stops.isEmpty() ? m_popup.data() : (last ? stops.last() : stops.first());
        target->setFocus(reason);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Resize:
            if (o == parent())
                setGeometry(parentWidget()->rect());
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            break;
        default:
            return false;
        }
        // A shortcut's receiver is the shortcut object; it belongs to its parent.
        QWidget *target = o->isWidgetType() ? static_cast<QWidget *>(o) : qobject_cast<QWidget *>(o->parent());
        if (!m_popup || !target || target->window() != parentWidget() || !isTopShade())
            return false;
        if (onLayerAbove(target))
            return e->type() == QEvent::KeyPress && cycleTab(static_cast<QKeyEvent *>(e));
        if (e->type() == QEvent::FocusOut) {
            if (target != m_refused)
                return false; // losing the focus it had before the shade came
            m_refused = nullptr;
            return true;
        }
        if (e->type() == QEvent::FocusIn) {
            // Focus got beneath (a Tab past the last stop, a window coming
            // back to the front, a screen's own setFocus): the widget never
            // hears of it, and focus goes back into the pop-up.
            const auto reason = static_cast<QFocusEvent *>(e)->reason();
            m_refused = target;
            focusInto(reason == Qt::BacktabFocusReason ? reason : Qt::TabFocusReason, reason == Qt::BacktabFocusReason);
        }
        return true;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void wheelEvent(QWheelEvent *e) override { e->accept(); }

private:
    // Shades leaving the layer are hidden at once and deleted later.
    bool isTopShade() const
    {
        const QObjectList siblings = parent()->children();
        for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
            if (auto *shade = dynamic_cast<ModalShade *>(*it); shade && !shade->isHidden())
                return shade == this;
        }
        return false;
    }
    // The covered pop-up, or anything put on the window after it.
    bool onLayerAbove(const QWidget *w) const
    {
        const QObjectList siblings = parentWidget()->children();
        for (qsizetype i = siblings.indexOf(m_popup.data()); i >= 0 && i < siblings.size(); ++i) {
            if (siblings[i]->isWidgetType() && within(w, static_cast<QWidget *>(siblings[i])))
                return true;
        }
        return false;
    }
    // Tab and Backtab go round the pop-up's own stops.
    bool cycleTab(QKeyEvent *k)
    {
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        const bool back = k->key() == Qt::Key_Backtab || (k->key() == Qt::Key_Tab && (k->modifiers() & Qt::ShiftModifier));
        if (!back && k->key() != Qt::Key_Tab)
            return false;
        if (!within(QApplication::focusWidget(), m_popup))
            return false;
        const QList<QWidget *> stops = tabStops(m_popup);
        if (stops.isEmpty())
            return true;
        const qsizetype at = stops.indexOf(QApplication::focusWidget());
        const qsizetype n = stops.size();
        const qsizetype next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
        stops[next]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }

    QPointer<QWidget> m_popup;
    QPointer<QWidget> m_previousFocus;
    QPointer<QWidget> m_refused; // beneath, refused focus; its focus-out is swallowed too
};

ModalShade *shadeOf(const QWidget *popup)
{
    return static_cast<ModalShade *>(popup->property(ShadeProperty).value<QPointer<QWidget>>().data());
}

} // namespace

void PopUpManager::addPopUp(QWidget *popup, QWidget *parent, bool modal)
{
    Q_ASSERT(popup);
    QWidget *window = parent ? parent->window() : nullptr;
    popup->setProperty(ParentProperty, QVariant::fromValue(QPointer<QWidget>(parent)));
    popup->setProperty("wf_popUp", true);
    if (!window) {
        // Nothing to lie over: the pop-up becomes a window of its own.
        popup->setParent(nullptr);
        popup->setWindowFlag(Qt::Dialog);
        popup->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        popup->adjustSize();
        popup->show();
        return;
    }
    ModalShade *shade = nullptr;
    if (modal) {
        shade = new ModalShade(window);
        shade->show();
        shade->raise();
        popup->setProperty(ShadeProperty, QVariant::fromValue(QPointer<QWidget>(shade)));
        // The shade belongs to the pop-up's time on the layer.
        QObject::connect(popup, &QObject::destroyed, shade, &QObject::deleteLater);
    }
    popup->setParent(window);
    if (popup->size().isEmpty() || !popup->testAttribute(Qt::WA_Resized))
        popup->adjustSize();
    popup->show();
    popup->raise();
    if (shade) {
        shade->cover(popup);
        shade->focusInto(Qt::PopupFocusReason);
    } else {
        popup->setFocus(Qt::PopupFocusReason);
    }
}

void PopUpManager::centerPopUp(QWidget *popup)
{
    if (!popup || popup->isWindow())
        return;
    QWidget *parent = popup->property(ParentProperty).value<QPointer<QWidget>>().data();
    QWidget *window = popup->parentWidget();
    QRect over = window->rect();
    if (parent && parent != window)
        over = QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    QRect r(QPoint(0, 0), popup->size());
    r.moveCenter(over.center());
    popup->move(r.topLeft());
}

void PopUpManager::removePopUp(QWidget *popup)
{
    if (!popup || !isPopUp(popup))
        return;
    popup->setProperty("wf_popUp", false);
    QPointer<QWidget> focusBack;
    if (ModalShade *shade = shadeOf(popup)) {
        focusBack = shade->previousFocus();
        shade->hide();
        shade->deleteLater();
    }
    popup->hide();
    // Focus goes back where it was before the shade came; when that is under
    // another modal pop-up, that one's shade sends it into its pop-up.
    if (focusBack && focusBack->isVisible())
        focusBack->setFocus(Qt::PopupFocusReason);
    // Usually called from the pop-up's own button handler.
    popup->deleteLater();
}

bool PopUpManager::isPopUp(const QWidget *popup)
{
    return popup && popup->property("wf_popUp").toBool();
}

bool PopUpManager::isModal(const QWidget *popup)
{
    return popup && (shadeOf(popup) != nullptr || popup->windowModality() != Qt::NonModal);
}

QList<QWidget *> PopUpManager::popUps(const QWidget *window)
{
    QList<QWidget *> out;
    if (!window)
        return out;
    for (QObject *child : window->children())
        if (child->isWidgetType() && isPopUp(static_cast<QWidget *>(child)))
            out.append(static_cast<QWidget *>(child));
    return out;
}

} // namespace platform
