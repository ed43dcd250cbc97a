/*
 * Holds the dashboard's fixed feedback texts as inline constants, so each source file that
 * includes them shares one object per text, and declares counted() for messages that carry a
 * number.
 */
#pragma once

#include <QString>

// The dashboard's feedback texts.
namespace DashboardMessages {
inline const QString copied = QStringLiteral("Copied to clipboard");
inline const QString cardCopyFailed = QStringLiteral("Couldn't copy the item");
// This text names a control by its label, so it has to change together with that label.
inline const QString detailsCopyFailed = QStringLiteral("Couldn't copy. Use Try again in Item Details.");
inline const QString openLinkFailed = QStringLiteral("Couldn't open the link");
inline const QString appended = QStringLiteral("Text appended");
inline const QString appendFailed = QStringLiteral("Couldn't append the text");
// Deleting, restoring and pinning have only a failure text among these constants; their success
// messages carry a count and come from counted().
inline const QString deleteFailed = QStringLiteral("Couldn't delete the items");
inline const QString restoreFailed = QStringLiteral("Couldn't restore the items");
inline const QString collectionCreated = QStringLiteral("Collection created");
inline const QString collectionCreateFailed = QStringLiteral("Couldn't create the collection");
inline const QString collectionUpdated = QStringLiteral("Collection updated");
inline const QString collectionUpdateFailed = QStringLiteral("Couldn't update the collection");
inline const QString collectionsUpdated = QStringLiteral("Collections updated");
inline const QString collectionsUpdateFailed = QStringLiteral("Couldn't update collections");
inline const QString pinFailed = QStringLiteral("Couldn't update pinned items");

// "1 item deleted", "3 items restored", "2 items pinned": the count, "item" or "items", and the
// verb ("deleted", "restored", "pinned", "unpinned").
QString counted(qsizetype count, const QString &verb);
} // namespace DashboardMessages
