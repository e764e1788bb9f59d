#include "PopUpManager.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

constexpr const char *ParentProperty = "wf_popUpParent";
constexpr const char *ShadeProperty = "wf_popUpShade";

// Covers the whole window under a modal pop-up and swallows input.
class ModalShade : public QWidget {
public:
    explicit ModalShade(QWidget *window) : QWidget(window)
    {
        setObjectName(u"modalShade"_s);
        setGeometry(window->rect());
        window->installEventFilter(this);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == parent() && e->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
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
};

QWidget *shadeOf(const QWidget *popup)
{
    return popup->property(ShadeProperty).value<QPointer<QWidget>>().data();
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
    if (modal) {
        auto *shade = new ModalShade(window);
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
    popup->setFocus(Qt::PopupFocusReason);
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
    if (QWidget *shade = shadeOf(popup))
        shade->deleteLater();
    popup->hide();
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
