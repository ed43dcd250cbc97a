#pragma once

#include "platform/desktop/DesktopEntryIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the application picker offers: the applications installed for the user (from their
// desktop entries) and the source names the history already holds, each under exactly the name
// capture records for it, so that ignoring a chosen name stops its copies. Names already ignored
// are left out. Nothing of an entry is ever run.
class ApplicationPickerModel {
public:
    struct Choice {
        QString name;
        QString detail; // the localised name when it differs, for finding it by typing
        bool installed = false;
        bool operator==(const Choice &) const = default;
    };

    ApplicationPickerModel(const QVector<DesktopEntry> &entries, const QStringList &historyNames,
                           const QStringList &alreadyIgnored);

    // Sorted by name without regard to letter case; each name once.
    const QList<Choice> &choices() const { return m_choices; }
    // The positions of the choices whose name (or localised name) holds every typed word,
    // ignoring letter case and accents; all of them for an empty text.
    QList<int> filtered(const QString &text) const;

private:
    QList<Choice> m_choices;
    QList<QString> m_foldedNames;
};
