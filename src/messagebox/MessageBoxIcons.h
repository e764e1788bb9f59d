#pragma once
// The message box's pictures: the eleven icons, the default icon and the
// gloss behind the buttons, drawn in code so no image files are needed.

#include <QPixmap>

namespace messagebox {

enum class MessageBoxIcon { Default, Add, Alert, Cancel, Clear, Close, Delete, Edit, Help, Info, More, Save };

class MessageBoxIcons {
public:
    static constexpr int IconSize = 48;
    static QPixmap pixmap(MessageBoxIcon icon);
    static QPixmap gloss(int width, int height);
    static QString name(MessageBoxIcon icon);
};

} // namespace messagebox
