#include "HomePlaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace app {

HomePlaceholder::HomePlaceholder(QWidget *parent) : platform::View(parent)
{
    setObjectName(u"homePlaceholder"_s);
    setTitle(u"Home"_s);
    // The application's background is black; the real home screen brings
    // its own panels.
    setStyleSheet(u"QLabel { color: #FFFFFF; }"_s);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(u"Wrenfold"_s, this);
    title->setObjectName(u"homePlaceholderTitle"_s);
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPixelSize(36);
    f.setBold(true);
    title->setFont(f);
    auto *note = new QLabel(u"Home screen placeholder: the menu is not built yet."_s, this);
    // This name matches the "#lblInfo" rule that Wrenfold registers, which gives the note its 20
    // px text.
    note->setObjectName(u"lblInfo"_s);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    // Spare height is shared 1:2 with the stretch below, so the text sits above the middle.
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch(2);
}

} // namespace app
