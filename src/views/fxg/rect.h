#pragma once
// The menu's background panel and the bottom bar of the home screen: a
// rounded dark panel with a light edge. Declares no coordinate box.

#include "SpriteVisualElement.h"

namespace views {

class rect : public SpriteVisualElement {
    Q_OBJECT
public:
    explicit rect(QWidget *parent = nullptr);
};

} // namespace views
