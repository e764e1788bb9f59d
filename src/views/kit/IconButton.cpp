/*
 * Builds a bar button with a name, text and an SVG icon at fixed sizes.
 */
#include "IconButton.h"

#include "KitImages.h"

#include <QPushButton>

namespace views {

QPushButton *iconButton(const QString &objectName, const QString &text, const QString &iconResource,
                        bool iconAfterText, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setIcon(svgIcon(iconResource));
    button->setIconSize(QSize(32, 32));
    // A button puts its icon before the text in layout direction, so right-to-left moves it
    // behind.
    if (iconAfterText)
        button->setLayoutDirection(Qt::RightToLeft);
    button->setMinimumHeight(64);
    return button;
}

} // namespace views
