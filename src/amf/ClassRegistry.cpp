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
    if (it == m_classes.constEnd() || !it->create)
        return nullptr;
    return it->create();
}

} // namespace amf
