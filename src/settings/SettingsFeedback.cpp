/*
 * Chooses a symbol name by the kind of result; information leaves the switch for the last return.
 */
#include "settings/SettingsFeedback.h"

QString SettingsFeedback::glyphName() const {
    switch (m_kind) {
    case Kind::success:
        return QStringLiteral("checkmark.circle");
    case Kind::failure:
        return QStringLiteral("exclamationmark.circle");
    case Kind::information:
        break;
    }
    return QStringLiteral("info.circle");
}
