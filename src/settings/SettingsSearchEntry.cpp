/*
 * Finds the settings whose text contains every word of a query. searchIndexes splits the query
 * with words and puts each word through folded, the same treatment foldedIndex gives the entries,
 * so both sides are compared in one form. The result holds positions in index(), in ascending
 * order, so reordering the table changes what a given position means.
 */
#include "settings/SettingsSearchEntry.h"

#include <QChar>

namespace {

struct FoldedIndex {
    QList<QString> texts; // folded searchText() of each entry, in index order
};

// The table is folded on the first search and kept for the rest of the run; a local static is
// initialised once even with several threads calling. This relies on the entries never changing,
// since nothing refreshes the folded copy, and on both lists having the same order.
const FoldedIndex &foldedIndex() {
    static const FoldedIndex folded = [] {
        FoldedIndex result;
        for (const SettingsSearchEntry &entry : SettingsSearchEntry::index())
            result.texts.append(SettingsSearchEntry::folded(entry.searchText()));
        return result;
    }();
    return folded;
}

} // namespace

QString SettingsSearchEntry::searchText() const {
    // The spaces keep the fields apart. A query word holds no white space, so it can match inside
    // a field but not across two, while different words may match in different fields.
    return tab + QLatin1Char(' ') + section + QLatin1Char(' ') + title + QLatin1Char(' ') + keywords;
}

const QList<SettingsSearchEntry> &SettingsSearchEntry::index() {
    // Worded for this platform where the names would point at another system's things: sync goes
    // through a folder or a server, and it runs between computers.
    static const QList<SettingsSearchEntry> entries{
        {"General", "Appearance", "Appearance", "theme auto system light dark"},
        {"General", "Startup", "Launch at Login", "startup automatically sign in computer"},
        {"General", "Startup", "Show Main Window on Launch", "startup login"},
        {"General", "Updates", "Automatically Check for Updates", "new versions"},
        {"Clipboard", "Capture Mode", "Capture Mode", "save copied items automatically manual review"},
        {"Clipboard", "Capture Mode", "Avoid Duplicate Items", "skip copies history"},
        {"Clipboard", "Capture Types", "Capture Types", "text links code images files colors"},
        {"Fast Paste", "HUD Position", "Window Position", "center screen mouse pointer"},
        {"Fast Paste", "Results", "Maximum Results", "3 9 recent items limit"},
        {"Fast Paste", "Paste Behavior", "Paste on Single Click", "one click two double"},
        {"Fast Paste", "Paste Behavior", "Move to Top After Paste", "pasted history order"},
        {"Shortcuts", "App Shortcuts", "Fast Paste HUD", "keyboard command hotkey"},
        {"Shortcuts", "App Shortcuts", "Main Window", "keyboard command hotkey"},
        {"Shortcuts", "App Shortcuts", "Restore Default Shortcuts", "keyboard reset"},
        {"Sync", "Sync Status", "Cloud Sync", "cloud computers synchronize notes collections"},
        {"Storage", "Retention", "Retention", "keep duration text links code images files colors"},
        {"Storage", "Storage Limit", "Storage Budget", "space MB limit oldest unpinned"},
        {"Storage", "Usage", "Usage", "disk space bytes"},
        {"Storage", "Data", "Export History", "JSON backup"},
        {"Storage", "Data", "Import History", "JSON restore"},
        {"Storage", "Data", "Clear History", "delete saved items"},
        {"Privacy", "Sensitive Content", "Skip Sensitive Content", "passwords payment details security"},
        {"Privacy", "Sensitive Content", "Notify When Content Is Skipped", "notification sensitive"},
        {"Privacy", "Ignored Apps", "Ignored Apps", "exclude applications add remove"},
        {"About", "Application", "Application", "version Kestrova"},
        {"About", "Updates", "Check for Updates", "new version download"},
        {"About", "Links", "Website", ""},
        {"About", "Links", "Support", "email help"},
        {"About", "Links", "Privacy Policy", "personal data"},
    };
    return entries;
}

QStringList SettingsSearchEntry::words(const QString &query) {
    QStringList result;
    qsizetype start = -1;
    // The loop runs one step past the end and treats that step as a space, so the last word is
    // closed like the others; the size test comes first to keep at(i) in range. For "dark  mode"
    // with two spaces, "dark" is closed at 4, the space at 5 finds no open word and adds nothing,
    // and "mode", begun at 6, is closed at 10.
    for (qsizetype i = 0; i <= query.size(); ++i) {
        const bool space = i == query.size() || query.at(i).isSpace();
        if (space) {
            if (start >= 0)
                result.append(query.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return result;
}

QString SettingsSearchEntry::folded(const QString &text) {
    // Decomposition splits an accented letter into its base letter and a combining mark, which the
    // loop then drops, so "Café" becomes "cafe". The compatibility form also turns the single
    // character "ﬁ" into the letters "fi".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            stripped.append(c);
    }
    // Case folding is meant for comparing, not for display: it turns "ß" into "ss", so "Straße"
    // and "STRASSE" come out the same.
    return stripped.toCaseFolded();
}

QList<int> SettingsSearchEntry::searchIndexes(const QString &query) {
    QStringList foldedWords;
    for (const QString &word : words(query))
        foldedWords.append(folded(word));
    QList<int> matches;
    // Without this return a blank query would match every entry, because the loop below assumes a
    // match until a word fails.
    if (foldedWords.isEmpty())
        return matches;
    const QList<QString> &texts = foldedIndex().texts;
    for (int i = 0; i < texts.size(); ++i) {
        bool all = true;
        for (const QString &word : std::as_const(foldedWords)) {
            // Words match as parts of words and in any order. "clip dup" gives just position 5,
            // where "clip" is found in "clipboard" and "dup" in "duplicate"; the other Clipboard
            // entries fail on the second word.
            if (!texts[i].contains(word)) {
                all = false;
                break;
            }
        }
        if (all)
            matches.append(i);
    }
    return matches;
}
