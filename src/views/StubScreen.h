#pragma once
// Holds the place of a screen that is not built yet: its title, what it will
// be, and a Back button that hands the view state back down.

#include "platform/View.h"

namespace components {
class Session;
}

namespace views {

class StubScreen : public platform::View {
    Q_OBJECT
public:
    StubScreen(const QString &objectName, const QString &title, const QString &whatItWillBe,
               QWidget *parent = nullptr);

protected:
    // Back: pops this screen.
    virtual void goBack();
};

} // namespace views
