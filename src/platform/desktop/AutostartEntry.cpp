/*
 * Turns the login item on and off by writing, reading and deleting one small file in the autostart
 * folder. filePath() decides where that file is, and the other operations start from it; an empty
 * path means there is nowhere to work. registerItem() writes the text built by contents(), which
 * passes the executable through Exec quoting first and string escaping second. status() keeps no
 * cached answer but parses the file at each call, so a change made in the desktop's own settings
 * shows at the next call.
 */
#include "platform/desktop/AutostartEntry.h"

#include "platform/system/ApplicationIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

const QString entryGroup = QStringLiteral("[Desktop Entry]");
// Far more than any desktop entry holds.
constexpr qint64 maximumEntryBytes = 256 * 1024;

bool isReservedInExec(QChar c) {
    // The percent sign is not in this set because quotes do not protect it; quotedExecArgument
    // doubles it whether or not it quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

bool isFalse(const QString &value) {
    return value.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

bool isTrue(const QString &value) {
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void setError(QString *errorDescription, const QString &text) {
    if (errorDescription)
        *errorDescription = text;
}

} // namespace

AutostartEntry::AutostartEntry(QString autostartFolder, QString identifier, QString applicationName,
                               QString executablePath)
    : m_folder(std::move(autostartFolder))
    , m_identifier(std::move(identifier))
    , m_applicationName(std::move(applicationName))
    , m_executablePath(std::move(executablePath)) {}

AutostartEntry AutostartEntry::forCurrentApplication(const QString &executablePath) {
    const ApplicationIdentity &identity = ApplicationIdentity::current();
    return AutostartEntry(standardAutostartFolder(), identity.identifier, identity.name, executablePath);
}

QString AutostartEntry::standardAutostartFolder() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : QDir(config).filePath(QStringLiteral("autostart"));
}

QString AutostartEntry::filePath() const {
    // The identifier names a file: anything that could leave the folder makes no entry at all.
    if (m_folder.isEmpty() || m_identifier.isEmpty() || m_identifier.contains(QLatin1Char('/')) ||
        m_identifier.startsWith(QLatin1Char('.')))
        return QString();
    return QDir(m_folder).filePath(m_identifier + QStringLiteral(".desktop"));
}

// A missing file gives notRegistered, while notFound covers both an unknown path and something at
// the path that cannot be read as an entry. A link whose target is gone counts as missing, since
// exists() follows links.
LoginItemStatus AutostartEntry::status() const {
    const QString path = filePath();
    if (path.isEmpty())
        return LoginItemStatus::notFound;
    if (!QFileInfo::exists(path))
        return LoginItemStatus::notRegistered;
    // Opened without waiting and read only as a regular file of a desktop entry's size: a named
    // pipe or a device put in its place must not hold the settings screen.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return LoginItemStatus::notFound;
    struct stat info {};
    QFile file;
    // fstat examines the descriptor already opened, so the file checked is the file read even if
    // the path is replaced in between. Once open succeeds, AutoCloseHandle makes the QFile
    // responsible for closing the descriptor.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumEntryBytes ||
        !file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return LoginItemStatus::notFound;
    }

    bool inEntryGroup = false;
    bool turnedOff = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header, such as that of a desktop action, clears the flag, so its
            // keys cannot switch the entry off.
            inEntryGroup = line == entryGroup;
            continue;
        }
        if (!inEntryGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        // Either key is enough, and a later line does not undo it: Hidden=true followed by
        // X-GNOME-Autostart-enabled=true still reads as turned off.
        if ((key == QLatin1String("Hidden") && isTrue(value)) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && isFalse(value)))
            turnedOff = true;
    }
    return turnedOff ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
}

// Replaces whatever entry is there, including one the user turned off, because contents() always
// writes the enabled form. A caller that wants to respect the user's choice has to look at
// status() first.
bool AutostartEntry::registerItem(QString *errorDescription) {
    const QString path = filePath();
    if (path.isEmpty()) {
        setError(errorDescription, QStringLiteral("There is no folder for autostart entries."));
        return false;
    }
    if (m_executablePath.isEmpty()) {
        setError(errorDescription, QStringLiteral("The application's executable is unknown."));
        return false;
    }
    // Desktop entries cannot name a program whose path holds an equals sign, quoted or not.
    if (m_executablePath.contains(QLatin1Char('='))) {
        setError(
            errorDescription,
            QStringLiteral("The application's path contains \"=\", which an autostart entry cannot name."));
        return false;
    }
    if (!QDir().mkpath(m_folder)) {
        setError(errorDescription, QStringLiteral("Could not create the folder %1.").arg(m_folder));
        return false;
    }
    // The text goes to a temporary file that takes the final name only in commit(). Each failure
    // return before that leaves an existing entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(errorDescription, file.errorString());
        return false;
    }
    // The desktop reads the entry as any user; set the mode on the new file before it takes the name.
    if (::fchmod(file.handle(), 0644) != 0) {
        setError(errorDescription, QString::fromLocal8Bit(std::strerror(errno)));
        file.cancelWriting();
        return false;
    }
    // Compare with the size in bytes, not in characters: a name with an accented letter is longer
    // in UTF-8 than in the QString.
    const QByteArray bytes = contents().toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        setError(errorDescription, file.errorString());
        return false;
    }
    return true;
}

bool AutostartEntry::unregisterItem(QString *errorDescription) {
    const QString path = filePath();
    // With no path there can be no entry, so the wanted state already holds and this counts as
    // success, unlike in registerItem().
    if (path.isEmpty())
        return true;
    QFile file(path);
    // exists() is false for a link whose target is gone, so the link itself is tested too;
    // otherwise it would be left behind and reported as removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (!file.remove()) {
        setError(errorDescription, file.errorString());
        return false;
    }
    return true;
}

QString AutostartEntry::contents() const {
    const QString name = m_applicationName.isEmpty() ? m_identifier : m_applicationName;
    QString text;
    text += entryGroup + QLatin1Char('\n');
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=") + escapedStringValue(name) + QLatin1Char('\n');
    // The order of the two layers matters, as readers undo the string escapes before they split
    // the command line. For /opt/a$b the quoting gives "/opt/a\$b", and the escaping then doubles
    // the backslash, so the file holds "/opt/a\\$b".
    text +=
        QStringLiteral("Exec=") + escapedStringValue(execCommandLine({m_executablePath})) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + escapedStringValue(m_identifier) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text;
}

QString AutostartEntry::quotedExecArgument(const QString &argument) {
    // An empty argument holds no reserved character but still needs quotes, or it would vanish
    // from the command line.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || isReservedInExec(c);

    QString quoted;
    if (needsQuotes) {
        quoted += QLatin1Char('"');
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = argument;
    }
    // Done for quoted and plain arguments alike: /opt/100% becomes /opt/100%%, and /opt/My 100%
    // becomes "/opt/My 100%%".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

QString AutostartEntry::execCommandLine(const QStringList &arguments) {
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted += quotedExecArgument(argument);
    return quoted.join(QLatin1Char(' '));
}

// Works in a single pass over the input, so a backslash added for one character is not escaped
// again. A newline must not get through as it is, because it would end the value and start a new
// key line.
QString AutostartEntry::escapedStringValue(const QString &value) {
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    // A leading space would be trimmed by readers.
    if (escaped.startsWith(QLatin1Char(' ')))
        escaped.replace(0, 1, QStringLiteral("\\s"));
    return escaped;
}
