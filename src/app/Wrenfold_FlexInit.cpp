#include "Wrenfold_FlexInit.h"

#include "EffectManager.h"
#include "Logging.h"
#include "StyleManager.h"
#include "Wrenfold_mx_managers_SystemManager.h"

#if __has_include("amf/StartupRegistrations.h")
#include "amf/StartupRegistrations.h"
#define WF_HAVE_STARTUP_ALIASES 1
#endif

using namespace Qt::StringLiterals;

namespace app {

const std::vector<std::pair<QString, QString>> &Wrenfold_FlexInit::effectTriggers()
{
    static const std::vector<std::pair<QString, QString>> table = {
        {u"addedEffect"_s, u"added"_s},
        {u"creationCompleteEffect"_s, u"creationComplete"_s},
        {u"focusInEffect"_s, u"focusIn"_s},
        {u"focusOutEffect"_s, u"focusOut"_s},
        {u"hideEffect"_s, u"hide"_s},
        {u"mouseDownEffect"_s, u"mouseDown"_s},
        {u"mouseUpEffect"_s, u"mouseUp"_s},
        {u"moveEffect"_s, u"move"_s},
        {u"removedEffect"_s, u"removed"_s},
        {u"resizeEffect"_s, u"resize"_s},
        {u"rollOutEffect"_s, u"rollOut"_s},
        {u"rollOverEffect"_s, u"rollOver"_s},
        {u"showEffect"_s, u"show"_s},
    };
    return table;
}

const QStringList &Wrenfold_FlexInit::inheritingStyles()
{
    static const QStringList names = {
        u"lineHeight"_s, u"unfocusedTextSelectionColor"_s, u"kerning"_s, u"caretColor"_s, u"showErrorSkin"_s,
        u"digitCase"_s, u"inactiveTextSelectionColor"_s, u"listAutoPadding"_s, u"showErrorTip"_s,
        u"justificationRule"_s, u"textDecoration"_s, u"dominantBaseline"_s, u"fontThickness"_s,
        u"textShadowColor"_s, u"trackingRight"_s, u"blockProgression"_s, u"leadingModel"_s,
        u"listStylePosition"_s, u"textAlignLast"_s, u"textShadowAlpha"_s, u"textAlpha"_s, u"letterSpacing"_s,
        u"chromeColor"_s, u"rollOverColor"_s, u"fontSize"_s, u"baselineShift"_s, u"focusedTextSelectionColor"_s,
        u"paragraphEndIndent"_s, u"fontWeight"_s, u"containerBreakAfter"_s, u"breakOpportunity"_s, u"leading"_s,
        u"symbolColor"_s, u"renderingMode"_s, u"fontSharpness"_s, u"paragraphStartIndent"_s,
        u"layoutDirection"_s, u"justificationStyle"_s, u"wordSpacing"_s, u"listStyleType"_s,
        u"contentBackgroundColor"_s, u"paragraphSpaceAfter"_s, u"columnBreakBefore"_s,
        u"contentBackgroundAlpha"_s, u"fontAntiAliasType"_s, u"textRotation"_s, u"errorColor"_s,
        u"cffHinting"_s, u"direction"_s, u"locale"_s, u"backgroundDisabledColor"_s, u"digitWidth"_s,
        u"showPromptWhenFocused"_s, u"ligatureLevel"_s, u"touchDelay"_s, u"textIndent"_s,
        u"firstBaselineOffset"_s, u"themeColor"_s, u"clearFloats"_s, u"fontLookup"_s, u"tabStops"_s,
        u"paragraphSpaceBefore"_s, u"textAlign"_s, u"fontFamily"_s, u"interactionMode"_s, u"lineThrough"_s,
        u"whiteSpaceCollapse"_s, u"fontGridFitType"_s, u"alignmentBaseline"_s, u"trackingLeft"_s,
        u"fontStyle"_s, u"dropShadowColor"_s, u"accentColor"_s, u"selectionColor"_s, u"disabledColor"_s,
        u"downColor"_s, u"focusColor"_s, u"textJustify"_s, u"color"_s, u"alternatingItemColors"_s,
        u"typographicCase"_s, u"columnBreakAfter"_s, u"containerBreakBefore"_s,
    };
    return names;
}

void Wrenfold_FlexInit::init(Wrenfold_mx_managers_SystemManager &fbs)
{
    StyleManager &styles = fbs.createStyleManager();
    EffectManager &effects = fbs.effectManager();
    for (const auto &[effect, event] : effectTriggers())
        effects.registerEffectTrigger(effect, event);
    registerClassAliases();
    for (const QString &name : inheritingStyles())
        styles.registerInheritingStyle(name);
    installServerConfiguration();
}

// The messaging records, collections and settings map by their wire names.
void Wrenfold_FlexInit::registerClassAliases()
{
#ifdef WF_HAVE_STARTUP_ALIASES
    amf::registerStartupAliases();
#else
    qCWarning(lcApp) << "start-up aliases are not built in: the codec's registrations are missing";
#endif
}

// The compiled-in server configuration is installed by the remoting layer
// when it is built in; until then the channels use their own defaults.
void Wrenfold_FlexInit::installServerConfiguration()
{
    qCDebug(lcApp) << "server configuration: remoting layer's compiled-in defaults";
}

} // namespace app
