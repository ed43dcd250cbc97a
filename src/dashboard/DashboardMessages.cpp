/*
 * Builds count messages; only 1 takes "item", so 0 gives "0 items deleted".
 */
#include "dashboard/DashboardMessages.h"

QString DashboardMessages::counted(qsizetype count, const QString &verb) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" item ") : QStringLiteral(" items ")) +
           verb;
}
