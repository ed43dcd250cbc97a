/*
 * Scans the application folders for desktop files and answers which application a window class or
 * a shown name belongs to. reload() parses the files into one list and fills three lower-case maps
 * that hold positions in that list; the lookups only read these. Folder order is precedence: an
 * earlier folder hides the same file id in later ones and claims shared names first.
 * refreshIfChanged() compares folder times with those kept from the last scan, so a caller that
 * wants current answers calls it before a lookup.
 */
#include "platform/desktop/DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// Reads the [Desktop Entry] group of a desktop file; nothing for hidden entries and non-applications.
// The Name keys of the current locale, most specific first: "Name[de_DE]", "Name[de]".
QStringList localizedNameKeys() {
    // A locale without an underscore, such as "C", gives just one key.
    const QString locale = QLocale().name(); // e.g. "de_DE"
    QStringList keys{QStringLiteral("Name[%1]").arg(locale)};
    const qsizetype underscore = locale.indexOf(QLatin1Char('_'));
    if (underscore > 0)
        keys << QStringLiteral("Name[%1]").arg(locale.left(underscore));
    return keys;
}

std::optional<DesktopEntry> readEntry(const QString &path, const QString &fileId) {
    // Built once for the process, so a later change of the default locale does not alter which
    // names are read.
    static const QStringList nameKeys = localizedNameKeys();
    // The rank is the key's position in nameKeys, lower being more specific; the list's size
    // stands for none found yet. With de_DE, Name[de] has rank 1 and is replaced by Name[de_DE]
    // with rank 0, whichever comes first in the file.
    int localizedRank = int(nameKeys.size());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntry entry;
    entry.fileId = fileId;
    bool inGroup = false;
    QString type;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (inGroup)
                break; // only the first group matters
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (const int rank = int(nameKeys.indexOf(key)); rank >= 0 && rank < localizedRank) {
            entry.localizedName = value;
            localizedRank = rank;
        } else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String("NoDisplay"))
            entry.noDisplay = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    // An entry without a Type is accepted. NoDisplay does not exclude an entry, since its windows
    // still need a name and an icon; it is only recorded.
    if (hidden || entry.name.isEmpty() || (!type.isEmpty() && type != QLatin1String("Application")))
        return std::nullopt;
    return entry;
}

QString fileIdStem(const QString &fileId) {
    // The 8 is the length of ".desktop".
    return fileId.endsWith(QLatin1String(".desktop")) ? fileId.chopped(8) : fileId;
}

} // namespace

QStringList DesktopEntryIndex::standardApplicationFolders() {
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    // The user's own folder comes first so that its entries override the system's.
    folders << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

DesktopEntryIndex::DesktopEntryIndex(const QStringList &applicationFolders)
    : m_folders(applicationFolders) {
    reload();
}

// Lists each folder and subfolder with its modification time in nanoseconds. A missing folder is
// listed with -1, so its appearance later changes the list and is noticed.
QList<std::pair<QString, qint64>> DesktopEntryIndex::folderStamps() const {
    const auto stamp = [](const QString &path) -> qint64 {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return -1;
        return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    };
    QList<std::pair<QString, qint64>> stamps;
    for (const QString &folder : m_folders) {
        const QString root = QDir(folder).absolutePath();
        const qint64 rootStamp = stamp(root);
        stamps.append({root, rootStamp});
        if (rootStamp < 0)
            continue;
        // A file added to a folder changes that folder's time, not its parent's.
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList subfolders;
        while (it.hasNext())
            subfolders << it.next();
        // Directory iteration has no guaranteed order. Unsorted, the same folders could compare as
        // different and cause a needless reload.
        subfolders.sort();
        for (const QString &subfolder : std::as_const(subfolders))
            stamps.append({subfolder, stamp(subfolder)});
    }
    return stamps;
}

bool DesktopEntryIndex::refreshIfChanged() {
    if (folderStamps() == m_stamps)
        return false;
    reload();
    return true;
}

void DesktopEntryIndex::reload() {
    // Taken before the files are read: a change made during the scan then differs from these
    // stamps, and the next refreshIfChanged() reads again. Taken afterwards, such a change could
    // be missed.
    m_stamps = folderStamps();
    // The maps hold positions in m_entries, so all four are emptied and rebuilt together.
    m_entries.clear();
    m_byWMClass.clear();
    m_byFileId.clear();
    m_byName.clear();
    QSet<QString> seenIds; // an earlier folder hides the same file id in later ones
    for (const QString &folder : std::as_const(m_folders)) {
        const QString root = QDir(folder).absolutePath();
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        // Sorted so that, within a folder, the same file wins a shared name at each scan.
        paths.sort();
        for (const QString &path : std::as_const(paths)) {
            // The file id is the path below the folder with '/' turned into '-'.
            const QString fileId = path.mid(root.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(fileId))
                continue;
            // Recorded before the entry is parsed, so a file that readEntry() rejects still hides
            // its namesakes. This is how a user's copy with Hidden=true removes a system
            // application.
            seenIds.insert(fileId);
            const std::optional<DesktopEntry> entry = readEntry(path, fileId);
            if (!entry)
                continue;
            const int index = int(m_entries.size());
            m_entries.append(*entry);
            if (!entry->startupWMClass.isEmpty() && !m_byWMClass.contains(entry->startupWMClass.toLower()))
                m_byWMClass.insert(entry->startupWMClass.toLower(), index);
            m_byFileId.insert(fileIdStem(fileId).toLower(), index);
            // The plain name is entered before the localised one, and neither displaces a name
            // that an earlier entry holds.
            for (const QString &name : {entry->name, entry->localizedName}) {
                if (!name.isEmpty() && !m_byName.contains(name.toLower()))
                    m_byName.insert(name.toLower(), index);
            }
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForWindowClass(const QString &instance,
                                                                   const QString &windowClass) const {
    // Both candidates are tried as StartupWMClass before either is tried as a file id, because
    // that key is an explicit statement by the entry. A match on the instance there beats a file
    // id match on the class.
    for (const QString &candidate : {windowClass, instance}) {
        if (candidate.isEmpty())
            continue;
        const QString key = candidate.toLower();
        if (auto it = m_byWMClass.constFind(key); it != m_byWMClass.cend())
            return m_entries[*it];
    }
    for (const QString &candidate : {windowClass, instance}) {
        if (candidate.isEmpty())
            continue;
        if (auto it = m_byFileId.constFind(candidate.toLower()); it != m_byFileId.cend())
            return m_entries[*it];
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForName(const QString &applicationName) const {
    const QString key = applicationName.trimmed().toLower();
    if (key.isEmpty())
        return std::nullopt;
    // The order is the priority: a shown name first, then the window class, then the file id,
    // which applicationName() may have left as a name when no entry matched.
    for (const QHash<QString, int> *map : {&m_byName, &m_byWMClass, &m_byFileId}) {
        if (auto it = map->constFind(key); it != map->cend())
            return m_entries[*it];
    }
    return std::nullopt;
}

QString DesktopEntryIndex::applicationName(const QString &instance, const QString &windowClass,
                                           const QString &processName) const {
    // Returns the plain Name rather than the localised one, so the result does not depend on the
    // locale. It is not empty, as readEntry() rejects entries without a Name.
    if (const auto entry = entryForWindowClass(instance, windowClass))
        return entry->name;
    if (!windowClass.isEmpty())
        return windowClass;
    if (!processName.isEmpty())
        return processName;
    return unknownApplicationName();
}
