#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One setting the settings search can find: the tab and the section that hold it, the title its
// control is marked with on the page, and further words that find it.
struct SettingsSearchEntry {
    QString tab;
    QString section;
    QString title;
    QString keywords; // separated by single spaces; may be empty

    // "<tab>/<title>"; unique within the index.
    QString id() const { return tab + QLatin1Char('/') + title; }
    // Tab, section, title and keywords joined by single spaces: what a query is matched against.
    QString searchText() const;

    bool operator==(const SettingsSearchEntry &) const = default;

    // The fixed index, in the order results are listed.
    static const QList<SettingsSearchEntry> &index();

    // The positions in index() of the entries every word of the query is found in, in index order.
    // The query is split at every white-space character; a query without words finds nothing. A
    // word matches anywhere, also inside a longer word, ignoring letter case and accents.
    static QList<int> searchIndexes(const QString &query);

    // The words of a query: split at every Unicode white-space character, empty parts dropped.
    static QStringList words(const QString &query);
    // The form both sides of the containment test take: compatibility-decomposed (NFKD), combining
    // marks removed, case-folded.
    static QString folded(const QString &text);
};
