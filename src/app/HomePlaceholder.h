#pragma once
// Holds the home screen's place as the first view until the home screen
// itself is built: the title and a note that this is a placeholder.

#include "platform/View.h"

namespace app {

class HomePlaceholder : public platform::View {
    Q_OBJECT
public:
    explicit HomePlaceholder(QWidget *parent = nullptr);
};

} // namespace app
