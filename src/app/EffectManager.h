#pragma once
// Which event starts which effect ("showEffect" on "show", ...). The screens
// have no effects of their own; the table is kept because start-up registers
// it and effects on our controls would look it up.

#include <QHash>
#include <QString>

namespace app {

class EffectManager {
public:
    void registerEffectTrigger(const QString &effect, const QString &event) { m_triggers.insert(effect, event); }
    QString eventForEffect(const QString &effect) const { return m_triggers.value(effect); }
    int count() const { return int(m_triggers.size()); }

private:
    QHash<QString, QString> m_triggers;
};

} // namespace app
