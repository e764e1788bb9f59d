#pragma once
// The bar buttons of the job screens: one of our icons beside the text,
// before it (Back) or after it (the way on), at one size.

#include <QString>

class QPushButton;
class QWidget;

namespace views {

QPushButton *iconButton(const QString &objectName, const QString &text, const QString &iconResource,
                        bool iconAfterText, QWidget *parent);

} // namespace views
