#pragma once

#include "model/Item.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// The four cards that fill the empty history on the very first start: a welcome text, a link,
// a colour and a tip about pinning and collections, one second apart, the welcome card newest.
namespace FirstRunExampleCards {

// Values of the "firstRunExampleCardsState" setting.
inline const QString pendingState = QStringLiteral("pending");
inline const QString completeState = QStringLiteral("complete");

QString welcomeText();
QString pinningTipText();
// The product's web site (a setting of the build, https).
QString linkText();

} // namespace FirstRunExampleCards

// One new card, not inserted: its time is the reference time minus index seconds.
ItemPtr makeFirstRunExampleItem(qint64 index, const QString &contentType, const QString &text,
                                const QString &sourceApp, const QDateTime &now);
// The four cards in order, not inserted.
QList<ItemPtr> makeFirstRunExampleItems(const QDateTime &now);
// The cards' source-application names, with those earlier versions gave them; the icon lookups
// show the application's own icon for them.
const QSet<QString> &firstRunExampleSourceApps();
