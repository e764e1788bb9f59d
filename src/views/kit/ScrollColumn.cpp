#include "ScrollColumn.h"

#include <QScrollArea>

namespace views {

QScrollArea *scrollColumn(const QString &objectName, QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(objectName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setObjectName(objectName + QStringLiteral("Content"));
    // The area, its viewport and the content only: the controls inside keep
    // their own grounds.
    area->setStyleSheet(QStringLiteral("#%1, #%1 > #qt_scrollarea_viewport, #%1Content { background: transparent; }")
                            .arg(objectName));
    area->setWidget(content);
    return area;
}

} // namespace views
