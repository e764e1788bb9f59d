/*
 * Keeps one process-wide hash from wire alias to class info. Plain lookups and create() consult
 * that hash alone, while creatorForReading() turns to the installed fallback when an alias has no
 * entry.
 */
#include "ClassRegistry.h"

namespace amf {

ClassRegistry &ClassRegistry::instance()
{
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::registerClassAlias(const QString &alias, const ClassInfo &cls)
{
    m_classes.insert(alias, cls);
}

bool ClassRegistry::registerIfAbsent(const QString &alias, const ClassInfo &cls)
{
    if (m_classes.contains(alias))
        return false;
    m_classes.insert(alias, cls);
    return true;
}

std::optional<ClassInfo> ClassRegistry::getClassByAlias(const QString &alias, QString *error) const
{
    const auto it = m_classes.constFind(alias);
    if (it == m_classes.constEnd()) {
        if (error)
            *error = QStringLiteral("Class %1 could not be found.").arg(alias);
        return std::nullopt;
    }
    return *it;
}

ObjectPtr ClassRegistry::create(const QString &alias) const
{
    const auto it = m_classes.constFind(alias);
    // An entry without a creator counts as missing, because calling an empty std::function throws.
    if (it == m_classes.constEnd() || !it->create)
        return nullptr;
    // A class may register further aliases while it is created (a record's
    // first instance registers its own), which can move the hash's entries.
    const std::function<ObjectPtr()> create = it->create;
    return create();
}

std::function<ObjectPtr()> ClassRegistry::creatorForReading(const QString &alias) const
{
    const auto it = m_classes.constFind(alias);
    // A registered entry settles the matter even if its creator is empty; the fallback is asked
    // only when the alias has no entry at all.
    if (it != m_classes.constEnd())
        return it->create;
    return m_unregistered ? m_unregistered(alias) : std::function<ObjectPtr()>();
}

} // namespace amf
