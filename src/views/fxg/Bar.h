#pragma once
// The header bar of the availability screen, drawn in a 986 by 72 box.

#include "SpriteVisualElement.h"

namespace views {

class Bar : public SpriteVisualElement {
    Q_OBJECT
public:
    static constexpr double ViewWidth = 986;
    static constexpr double ViewHeight = 72;
    explicit Bar(QWidget *parent = nullptr);
};

} // namespace views
