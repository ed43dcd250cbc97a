/*
 * Merges installed applications and history names into one sorted list without repeats, then
 * answers searches against text prepared once in the constructor. The two member lists run in
 * parallel: position i in one belongs to position i in the other, and filtered() returns such
 * positions.
 */
#include "settings/ApplicationPickerModel.h"

#include "settings/SettingsSearchEntry.h"

#include <QSet>

#include <algorithm>

ApplicationPickerModel::ApplicationPickerModel(const QVector<DesktopEntry> &entries,
                                               const QStringList &historyNames,
                                               const QStringList &alreadyIgnored) {
    // Starting with the ignored names lets one test drop both ignored and repeated names. It
    // compares exactly, so names differing only in case are separate choices.
    QSet<QString> seen(alreadyIgnored.cbegin(), alreadyIgnored.cend());
    for (const DesktopEntry &entry : entries) {
        // Helpers that hide from menus are offered only when the history shows they copy.
        if (entry.noDisplay || entry.name.trimmed().isEmpty() || seen.contains(entry.name))
            continue;
        seen.insert(entry.name);
        const QString detail = entry.localizedName == entry.name ? QString() : entry.localizedName;
        m_choices.append({entry.name, detail, true});
    }
    // Entries go first, so a name found in both sources keeps its localised name and its installed
    // mark.
    for (const QString &name : historyNames) {
        if (name.trimmed().isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        m_choices.append({name, QString(), false});
    }
    std::sort(m_choices.begin(), m_choices.end(), [](const Choice &a, const Choice &b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        // Names equal but for case are ordered by exact comparison, which puts Mail before mail on
        // every run.
        return order != 0 ? order < 0 : a.name < b.name;
    });
    // Must follow the sort, or the positions would no longer match.
    for (const Choice &choice : std::as_const(m_choices))
        m_foldedNames.append(SettingsSearchEntry::folded(choice.name + QLatin1Char(' ') + choice.detail));
}

QList<int> ApplicationPickerModel::filtered(const QString &text) const {
    QStringList words;
    for (const QString &word : SettingsSearchEntry::words(text))
        words.append(SettingsSearchEntry::folded(word));
    QList<int> positions;
    for (int i = 0; i < m_choices.size(); ++i) {
        // With no words the test holds for every choice. Positions come out ascending, as the
        // picker dialog's row walk requires.
        const bool all = std::all_of(words.cbegin(), words.cend(),
                                     [&](const QString &word) { return m_foldedNames[i].contains(word); });
        if (all)
            positions.append(i);
    }
    return positions;
}
