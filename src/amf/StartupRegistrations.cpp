/*
 * Builds the table that ties wire aliases to class infos and applies it to a registry, row by row,
 * so that an alias already held by the right class is left alone. Two rows take their class info
 * from the caller, two use generic objects built here, and the others ask classInfoFor. The effect
 * triggers and style names are separate constant tables, built on first use and handed out by
 * reference; the registration code does not touch them.
 */
#include "StartupRegistrations.h"

#include "Messages.h"

namespace amf {

namespace {

const QString kImageSnapshot = QStringLiteral("flex.graphics.ImageSnapshot");
const QString kConfigMap = QStringLiteral("flex.messaging.config.ConfigMap");

} // namespace

// Builds a fresh list on each call. The order matters to callers, because registerStartupAliases
// walks the rows as they stand and reports aliases in that order.
QList<AliasRow> startupAliasRows(const ClassInfo &hashMap, const ClassInfo &hashMapEntry)
{
    // The program never reads an image snapshot or a configuration map; they
    // keep their members as they arrive (the map's are dynamic).
    const ClassInfo imageSnapshot{QStringLiteral("amf::ImageSnapshot"), [] { return GenericObject::make(kImageSnapshot); }};
    // The true argument makes the object dynamic, so new names go to its dynamic members instead
    // of the sealed ones.
    const ClassInfo configMap{QStringLiteral("amf::ConfigMap"), [] { return GenericObject::make(kConfigMap, true); }};
    return {
        {QStringLiteral("components.hashmap.HashMap"), hashMap},
        {QStringLiteral("components.hashmap.HashMapEntry"), hashMapEntry},
        {alias::ArrayCollection, classInfoFor(alias::ArrayCollection)},
        {alias::ArrayList, classInfoFor(alias::ArrayList)},
        {kImageSnapshot, imageSnapshot},
        {kConfigMap, configMap},
        {alias::AcknowledgeMessage, classInfoFor(alias::AcknowledgeMessage)},
        {alias::AcknowledgeMessageExt, classInfoFor(alias::AcknowledgeMessageExt)},
        {alias::AsyncMessage, classInfoFor(alias::AsyncMessage)},
        {alias::AsyncMessageExt, classInfoFor(alias::AsyncMessageExt)},
        {alias::CommandMessage, classInfoFor(alias::CommandMessage)},
        {alias::CommandMessageExt, classInfoFor(alias::CommandMessageExt)},
        {alias::ErrorMessage, classInfoFor(alias::ErrorMessage)},
        {alias::MessagePerformanceInfo, classInfoFor(alias::MessagePerformanceInfo)},
        {alias::RemotingMessage, classInfoFor(alias::RemotingMessage)},
        {alias::ObjectProxy, classInfoFor(alias::ObjectProxy)},
    };
}

// Unlike a plain "register if free", this replaces a different class that holds the alias. The
// returned list holds only the aliases changed by this call, so it is empty when each row already
// matched.
QStringList registerStartupAliases(const ClassInfo &hashMap, const ClassInfo &hashMapEntry, ClassRegistry &registry)
{
    QStringList registered;
    for (const AliasRow &row : startupAliasRows(hashMap, hashMapEntry)) {
        const auto current = registry.getClassByAlias(row.alias);  // an unknown alias fails: register
        // The test of current must come first: a failed lookup has no class info to compare, and
        // the short circuit then lets the row register.
        if (current && *current == row.cls)
            continue;
        registry.registerClassAlias(row.alias, row.cls);
        registered.append(row.alias);
    }
    return registered;
}

// Each pair has the effect style name first and the event that starts it second, as in
// "showEffect" and "show". The static list is initialized once, even with several threads calling,
// and the reference stays valid until static objects are destroyed at exit.
const QList<std::pair<QString, QString>> &effectTriggers()
{
    static const QList<std::pair<QString, QString>> triggers{
        {QStringLiteral("addedEffect"), QStringLiteral("added")},
        {QStringLiteral("creationCompleteEffect"), QStringLiteral("creationComplete")},
        {QStringLiteral("focusInEffect"), QStringLiteral("focusIn")},
        {QStringLiteral("focusOutEffect"), QStringLiteral("focusOut")},
        {QStringLiteral("hideEffect"), QStringLiteral("hide")},
        {QStringLiteral("mouseDownEffect"), QStringLiteral("mouseDown")},
        {QStringLiteral("mouseUpEffect"), QStringLiteral("mouseUp")},
        {QStringLiteral("moveEffect"), QStringLiteral("move")},
        {QStringLiteral("removedEffect"), QStringLiteral("removed")},
        {QStringLiteral("resizeEffect"), QStringLiteral("resize")},
        {QStringLiteral("rollOutEffect"), QStringLiteral("rollOut")},
        {QStringLiteral("rollOverEffect"), QStringLiteral("rollOver")},
        {QStringLiteral("showEffect"), QStringLiteral("show")},
    };
    return triggers;
}

// The names are in no alphabetical order, so a binary search would not work on this list, and
// sorting it would change the order callers see. Like the triggers, it is built at the first call
// and shared by later ones.
const QStringList &inheritingStyles()
{
    static const QStringList styles{
        "lineHeight", "unfocusedTextSelectionColor", "kerning", "caretColor", "showErrorSkin", "digitCase",
        "inactiveTextSelectionColor", "listAutoPadding", "showErrorTip", "justificationRule", "textDecoration",
        "dominantBaseline", "fontThickness", "textShadowColor", "trackingRight", "blockProgression",
        "leadingModel", "listStylePosition", "textAlignLast", "textShadowAlpha", "textAlpha", "letterSpacing",
        "chromeColor", "rollOverColor", "fontSize", "baselineShift", "focusedTextSelectionColor",
        "paragraphEndIndent", "fontWeight", "containerBreakAfter", "breakOpportunity", "leading", "symbolColor",
        "renderingMode", "fontSharpness", "paragraphStartIndent", "layoutDirection", "justificationStyle",
        "wordSpacing", "listStyleType", "contentBackgroundColor", "paragraphSpaceAfter", "columnBreakBefore",
        "contentBackgroundAlpha", "fontAntiAliasType", "textRotation", "errorColor", "cffHinting", "direction",
        "locale", "backgroundDisabledColor", "digitWidth", "showPromptWhenFocused", "ligatureLevel", "touchDelay",
        "textIndent", "firstBaselineOffset", "themeColor", "clearFloats", "fontLookup", "tabStops",
        "paragraphSpaceBefore", "textAlign", "fontFamily", "interactionMode", "lineThrough",
        "whiteSpaceCollapse", "fontGridFitType", "alignmentBaseline", "trackingLeft", "fontStyle",
        "dropShadowColor", "accentColor", "selectionColor", "disabledColor", "downColor", "focusColor",
        "textJustify", "color", "alternatingItemColors", "typographicCase", "columnBreakAfter",
        "containerBreakBefore",
    };
    return styles;
}

} // namespace amf
