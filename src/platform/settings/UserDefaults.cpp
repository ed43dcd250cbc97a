/*
 * Keeps typed settings in memory over a JSON file and merges its own changes with those other
 * programs make to it. A read looks at the stored values first and the registered defaults second,
 * then converts what it found to the type asked for. A change marks its key dirty and schedules a
 * write; the write rereads the file, absorbs foreign changes to keys that are not dirty, and
 * replaces the file whole. The bytes last read or written are remembered, so that an own write is
 * not taken for a foreign one. Defaults must be registered before the reads that rely on them.
 */
#include "platform/settings/UserDefaults.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Goes into the "format" member at each write. readFile leaves that member out of otherMembers, so
// an old number is not carried along.
constexpr int fileFormat = 1;

void report(const QString &message) {
    std::fprintf(stderr, "Kestrova settings: %s\n", message.toLocal8Bit().constData());
}

// Seventeen significant digits are enough for a double to read back as the same value: 0.1 becomes
// 0.10000000000000001. This is the form for the file, not for messages.
QString numberText(double value) {
    return QString::number(value, 'g', 17);
}

// As a person wrote it: -0.4, not -0.40000000000000002.
QString shortestNumberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The leading number of a text, as the platform's string-to-number reads do (C locale).
double leadingDouble(const QString &text) {
    // The scan only finds how far the number reaches, and the text up to there is converted in one
    // go: "12.5abc" gives 12.5, "3e" gives 3 and "." gives 0.
    const QString t = text.trimmed();
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype start = i;
        // isDigit() also accepts the digits of other scripts, which the C locale would not
        // convert, hence the ASCII bound.
        while (i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 128)
            ++i;
        return i > start;
    };
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
        ++i;
    bool any = digits();
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        ++i;
        // digits() stands first so that it runs even when digits came before the point; the other
        // way round the scan of "1.5" would stop after "1.".
        any = digits() || any;
    }
    if (!any)
        return 0.0;
    const qsizetype mantissaEnd = i;
    if (i < t.size() && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
            ++i;
        // An "e" without digits after it is not an exponent: for "3e+" the scan goes back to the
        // end of the "3".
        if (!digits())
            i = mantissaEnd;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(t.left(i), &ok);
    // A number too large for a double, such as 1e999, converts with ok false and reads as 0.
    return ok ? value : 0.0;
}

qint64 leadingInteger(const QString &text) {
    // strtoll stops at the first character that is no digit, so "42px" gives 42. Without any
    // digits it leaves end at the start, which gives 0, and out of range it answers the nearest
    // 64-bit limit.
    const QByteArray latin = text.trimmed().toLatin1();
    char *end = nullptr;
    const long long value = std::strtoll(latin.constData(), &end, 10);
    return end == latin.constData() ? 0 : qint64(value);
}

bool textBool(const QString &text) {
    // Spaces, one sign and leading zeros are skipped and the next character alone decides: "007"
    // and "yes" are true, while "0", "on" and "0.5" are false.
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
           (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

qint64 truncatedInteger(double value) {
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast.
    if (std::isnan(value))
        return 0;
    // The literal is 2^63, one more than the largest qint64; that largest value has no double of
    // its own, so the test has to include equality.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// A number that an integer setting can hold exactly as written: finite, without a fraction, within
// the 64-bit range.
bool isWholeInteger(double value) {
    // The bounds differ on purpose: -2^63 fits a qint64, 2^63 does not. 5.0 passes; 5.5, NaN and
    // the infinities do not.
    return std::isfinite(value) && std::trunc(value) == value && value >= -9.2233720368547758e18 &&
           value < 9.2233720368547758e18;
}

// Two stored values are the same when they have one type and one value (NaN equals itself, so a
// stored NaN is not announced as a change at every reload).
bool sameValue(const QVariant &a, const QVariant &b) {
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // The integer 1 and the Boolean true count as different, so a change of type alone is stored
    // and written too.
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    return a == b;
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath) {
    // Starting a running timer begins its interval anew, so a burst of changes ends in one write,
    // writeDelayMs after the last of them.
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(writeDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &UserDefaults::synchronize);
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(reloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &UserDefaults::reloadFromDisk);
    // A change still waiting for the timer is written when the event loop ends, as the timer
    // cannot fire after that.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaults::synchronize);
    load();
}

UserDefaults::~UserDefaults() {
    // Writes a change whose timer has not fired yet; the timer goes with this object.
    synchronize();
}

QString UserDefaults::standardFilePath(const QString &identifier) {
    // On Linux the base is $XDG_CONFIG_HOME, or ~/.config when that is unset, so the identifier
    // "app" gives ~/.config/Kestrova/app.json.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/Kestrova/") + identifier + QStringLiteral(".json");
}

namespace {

// Why a path that exists is not a settings file Kestrova reads.
QString describeNonRegular(mode_t mode) {
    // Only a mode from lstat, or S_IFLNK itself, can match here: stat and fstat report what a link
    // leads to.
    if (S_ISLNK(mode))
        return QStringLiteral("it is a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    return QStringLiteral("it is not a regular file");
}

// Reads the whole of a regular file of the user's, without following a link and without waiting
// for a writer: a FIFO or a device at the path is refused before anything is read from it.
std::optional<QByteArray> readOwnRegularFile(const QString &path, qint64 limit, bool *missing,
                                             QString *reason) {
    // When nothing is returned, *reason holds the text for the log and *missing tells an absent
    // path from one that is there but refused. On success *reason is left untouched.
    const QByteArray name = QFile::encodeName(path);
    *missing = false;
    struct stat linkStatus {};
    // lstat looks at the link itself. ENOTDIR, where a parent in the path is no folder, counts as
    // missing like ENOENT.
    if (::lstat(name.constData(), &linkStatus) != 0) {
        *missing = errno == ENOENT || errno == ENOTDIR;
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(linkStatus.st_mode)) {
        *reason = describeNonRegular(linkStatus.st_mode);
        return std::nullopt;
    }
    // Checked again on what was opened: the path may have been replaced in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // The flags cover a path swapped since lstat: O_NOFOLLOW fails on a link with ELOOP,
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    if (fd < 0) {
        *missing = errno == ENOENT;
        *reason = errno == ELOOP ? describeNonRegular(S_IFLNK) : QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // Closes the descriptor on each return below. The reason texts are built from errno before the
    // guard runs, so close cannot change them.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        *reason = describeNonRegular(status.st_mode);
        return std::nullopt;
    }
    // Unless the process itself runs as root, a file owned by root is refused as well.
    if (status.st_uid != ::geteuid()) {
        *reason = QStringLiteral("it belongs to another user");
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("it is larger than %1 KB").arg(limit / 1024);
    if (status.st_size > limit) {
        *reason = tooLarge;
        return std::nullopt;
    }
    // Read to its end, which may lie past the size fstat saw when the file grows meanwhile: up to
    // one byte over the limit, so that growth past it is caught too.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    // The buffer is one byte larger than the size just seen, so a file that does not grow needs no
    // resize: of 100 bytes, the first read can fill 100 of 101 and the next one answers 0 for the
    // end.
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // Below the limit the new size is at least one byte more than the old one, since
            // doubling starts from 1 or more and is capped at limit + 1. So read is never asked
            // for 0 bytes, whose answer 0 would pass for the end of the file.
            if (done > limit)
                break;
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, qint64(bytes.size()) * 2)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        // A signal interrupted the call before anything was read, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += n;
    }
    if (done > limit) {
        *reason = tooLarge;
        return std::nullopt;
    }
    // Cuts off the uninitialized tail, then gives back the spare memory, as the caller may keep
    // these bytes for long as m_knownBytes.
    bytes.truncate(done);
    bytes.squeeze();
    return bytes;
}

} // namespace

// Answers damaged when the bytes are not a JSON object with an object "values" in it, and read
// otherwise, even if single entries were not understood. *bytes is filled for read and damaged but
// empty for missing and refused, so a caller that compares it with m_knownBytes must look at the
// result first.
UserDefaults::ReadResult UserDefaults::readFile(const QString &path, FileContent *content, QByteArray *bytes,
                                                QString *reason) {
    *content = {};
    bytes->clear();
    bool missing = false;
    std::optional<QByteArray> read = readOwnRegularFile(path, maximumFileSize, &missing, reason);
    if (!read)
        return missing ? ReadResult::missing : ReadResult::refused;
    *bytes = std::move(*read);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Gives an empty object when the document is something else, such as an array; the isObject()
    // test below then answers damaged.
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !root.value(QStringLiteral("values")).isObject()) {
        *reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                          : QStringLiteral("unexpected layout");
        return ReadResult::damaged;
    }
    // Members of the root that this code does not know are kept, so that write can put them back.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("values") && it.key() != QLatin1String("format"))
            content->otherMembers.insert(it.key(), it.value());
    }
    const QJsonObject values = root.value(QStringLiteral("values")).toObject();
    QStringList unread;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // An entry looks like {"type": "integer", "value": "42"}. For an entry that is no object,
        // toObject() gives an empty one and ok starts out false.
        const QJsonObject entry = it.value().toObject();
        const QString type = entry.value(QStringLiteral("type")).toString();
        const QJsonValue value = entry.value(QStringLiteral("value"));
        QVariant parsed;
        bool ok = it.value().isObject();
        // The empty branch keeps an entry that is no object away from the type tests, the last of
        // which would otherwise handle it.
        if (!ok) {
        } else if (type == QLatin1String("bool") && value.isBool()) {
            parsed = value.toBool();
        } else if (type == QLatin1String("integer") && value.isString()) {
            // toLongLong clears ok for text that is no number or lies outside the 64-bit range,
            // and the entry then counts as unread.
            parsed = QVariant::fromValue(qlonglong(value.toString().toLongLong(&ok)));
        } else if (type == QLatin1String("integer") && value.isDouble()) {
            // Written by hand as a JSON number: read when it is a whole number.
            ok = isWholeInteger(value.toDouble());
            parsed = QVariant::fromValue(qlonglong(value.toInteger()));
        } else if (type == QLatin1String("double") && value.isString()) {
            // Doubles are kept as text so that infinities and NaN survive the round trip.
            parsed = QLocale::c().toDouble(value.toString(), &ok);
        } else if (type == QLatin1String("double") && value.isDouble()) {
            parsed = value.toDouble();
        } else if (type == QLatin1String("string") && value.isString()) {
            parsed = value.toString();
        } else if (type == QLatin1String("stringList") && value.isArray()) {
            // One element that is no string spoils the whole list; the part gathered so far is
            // dropped with parsed, because ok is false.
            QStringList list;
            for (const QJsonValue &element : value.toArray()) {
                if (!element.isString()) {
                    ok = false;
                    break;
                }
                list << element.toString();
            }
            parsed = list;
        } else {
            // Reached by an unknown type and by a known one whose value has the wrong JSON kind,
            // such as "bool" with "yes".
            ok = false;
        }
        if (!ok) {
            // The raw entry is kept, since write starts from these and so returns them to the file
            // unchanged.
            content->unreadEntries.insert(it.key(), it.value());
            unread << QLatin1Char('"') + it.key() + QLatin1Char('"');
            continue;
        }
        content->values.insert(it.key(), parsed);
    }
    if (!unread.isEmpty())
        report(QStringLiteral(
                   "ignored the values of %1 in %2: their type is not one Kestrova reads; they stay in "
                   "the file as they are")
                   .arg(unread.join(QStringLiteral(", ")), path));
    return ReadResult::read;
}

// Replaces everything held in memory by what the file has, without emitting changed.
void UserDefaults::load() {
    m_values.clear();
    m_unreadEntries = {};
    m_otherMembers = {};
    FileContent content;
    QString reason;
    // The bytes go straight into m_knownBytes, even those of a damaged file; setAside clears them
    // again once the file is moved.
    switch (readFile(m_filePath, &content, &m_knownBytes, &reason)) {
    case ReadResult::missing:
        return;
    case ReadResult::damaged:
    case ReadResult::refused:
        setAside(reason);
        return;
    case ReadResult::read:
        m_values = content.values;
        m_unreadEntries = content.unreadEntries;
        m_otherMembers = content.otherMembers;
        return;
    }
}

// Moves a file to a dated name beside it; answers the new name, or nothing when it could not.
QString UserDefaults::moveAside(const QString &path, const QString &word) {
    // The day is appended as yyyy-mm-dd after the word, as in "app.json.damaged-" and the day; a
    // second file of the same day gets "-2" at the end, the next one "-3".
    const QString stem =
        path + QLatin1Char('.') + word + QLatin1Char('-') + QDate::currentDate().toString(Qt::ISODate);
    QString target = stem;
    // exists() follows links and is false for one whose target is gone, so links are tested for as
    // well; rename would replace such a link.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stem + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0)
        return target;
    // errno still comes from rename here, and callers put it in their messages after an empty
    // answer, so nothing that could change it belongs in between.
    return QString();
}

// Moves an unreadable file aside, so the user's settings survive the new file written at the next
// change. When it cannot be moved, the file is never overwritten.
void UserDefaults::setAside(const QString &reason) {
    const QString target = moveAside(m_filePath, QStringLiteral("damaged"));
    if (!target.isEmpty()) {
        m_movedAsideTo = target;
        // Nothing is at the path now. Were the old bytes kept, the same damaged content coming
        // back would pass for already known.
        m_knownBytes.clear();
        report(QStringLiteral("%1 could not be read (%2); it was moved to %3 and the settings start from "
                              "their defaults")
                   .arg(m_filePath, reason, target));
        return;
    }
    // From now on synchronize answers false without writing, so changes live in memory only.
    m_writeRefused = true;
    report(QStringLiteral("%1 could not be read (%2) nor moved aside (%3); the settings start from their "
                          "defaults and changes are not saved")
               .arg(m_filePath, reason, QString::fromLocal8Bit(std::strerror(errno))));
}

void UserDefaults::watchFile() {
    // A second call must not connect the signals twice.
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    // A replaced file is a new one: the watch on the old one ends, so the folder is watched too
    // and the file watched again after every event.
    auto changed = [this] {
        // The watch is renewed before the delayed reload. Each further event starts the timer
        // anew, so a save made of several steps is read once, after it has settled.
        rearmWatcher();
        m_reloadTimer.start();
    };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    rearmWatcher();
}

void UserDefaults::rearmWatcher() {
    // write calls this too, whether or not watching was asked for.
    if (!m_watcher)
        return;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    // The folder may not exist until the first write creates it, which is why write calls here
    // afterwards. A path already watched is not added again.
    if (!m_watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher->addPath(folder);
    if (!m_watcher->files().contains(m_filePath) && QFileInfo(m_filePath).isFile())
        m_watcher->addPath(m_filePath);
}

// Takes what another program wrote. A file that went missing is left alone (an editor may be half
// way through replacing it); one that cannot be read is moved aside and the values in memory are
// written in its place.
void UserDefaults::reloadFromDisk() {
    // Unchanged bytes end the reload early, which is how the event caused by this object's own
    // write is passed over.
    FileContent content;
    QByteArray bytes;
    QString reason;
    const ReadResult result = readFile(m_filePath, &content, &bytes, &reason);
    // A refused file's bytes are not known: it never passes for the one last written.
    if (result == ReadResult::missing || (result != ReadResult::refused && bytes == m_knownBytes))
        return;
    if (result != ReadResult::read) {
        // The file at the path may be the one setAside promised not to overwrite, so it is neither
        // moved nor replaced.
        if (m_writeRefused)
            return;
        const QString target = moveAside(m_filePath, QStringLiteral("damaged"));
        if (target.isEmpty()) {
            if (!m_reportedUnmovable)
                report(QStringLiteral("%1 was changed into something Kestrova cannot read (%2) and could "
                                      "not be moved aside; it is left as it is")
                           .arg(m_filePath, reason));
            // Two guards against repeating the message at each event: the known bytes end the next
            // reload of the same damaged content early, and the flag serves refused files, whose
            // bytes are empty and which pass the test above each time.
            m_reportedUnmovable = true;
            m_knownBytes = bytes;
            return;
        }
        report(QStringLiteral("%1 was changed into something Kestrova cannot read (%2); it was moved to %3 "
                              "and the current settings are written in its place")
                   .arg(m_filePath, reason, target));
        m_knownBytes.clear();
        // With each key dirty, the values in memory win even if another file turns up at the path
        // before the write runs.
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            m_dirtyKeys.insert(it.key());
        scheduleWrite();
        Q_EMIT damagedFileMovedAside(target);
        return;
    }
    // Set before the signals go out, as a slot may call setValue and so lead to a write that
    // compares the file with these bytes.
    m_knownBytes = bytes;
    m_reportedUnmovable = false;
    announce(absorb(content));
}

// Makes the file's content the values in memory, except for the keys changed here and not written
// yet. Answers the keys that now read differently.
QStringList UserDefaults::absorb(const FileContent &file) {
    // Covers the keys of both sides: one only in the file was added there, one only in memory was
    // removed there.
    QStringList keys = m_values.keys();
    for (auto it = file.values.cbegin(); it != file.values.cend(); ++it) {
        if (!m_values.contains(it.key()))
            keys << it.key();
    }
    QStringList changedKeys;
    for (const QString &key : std::as_const(keys)) {
        // Also holds for a key removed here: it is absent from m_values but dirty, so the file's
        // old value does not bring it back.
        if (m_dirtyKeys.contains(key))
            continue;
        // Invalid for a key the file no longer holds, which leads to its removal below.
        const QVariant stored = file.values.value(key);
        if (sameValue(m_values.value(key), stored))
            continue;
        // Compared through object(), defaults included: when the file drops a key whose value
        // equalled its default, readers see no difference and the key is not announced.
        const QVariant before = object(key);
        if (stored.isValid())
            m_values.insert(key, stored);
        else
            m_values.remove(key);
        if (!sameValue(before, object(key)))
            changedKeys << key;
    }
    // A key set or removed here supersedes the unreadable entry the file still has for it.
    QJsonObject unread = file.unreadEntries;
    for (const QString &key : std::as_const(m_dirtyKeys))
        unread.remove(key);
    m_unreadEntries = unread;
    m_otherMembers = file.otherMembers;
    return changedKeys;
}

void UserDefaults::announce(const QStringList &keys) {
    // Runs after the values have changed, so a slot that reads the key gets the new value.
    for (const QString &key : keys)
        Q_EMIT changed(key);
}

// Takes over from another settings file the keys this one does not have. Answers false only when
// there is no such file; true says that one was there, even if it was damaged or could not be
// taken over.
bool UserDefaults::adoptFile(const QString &otherPath) {
    FileContent content;
    QByteArray bytes;
    QString reason;
    switch (readFile(otherPath, &content, &bytes, &reason)) {
    case ReadResult::missing:
        return false;
    case ReadResult::damaged:
    case ReadResult::refused: {
        const QString target = moveAside(otherPath, QStringLiteral("damaged"));
        report(
            QStringLiteral("%1 could not be read (%2); it was moved to %3").arg(otherPath, reason, target));
        return true;
    }
    case ReadResult::read:
        break;
    }
    QStringList changedKeys;
    for (auto it = content.values.cbegin(); it != content.values.cend(); ++it) {
        // This file's own entries win, including those that could not be read.
        if (m_values.contains(it.key()) || m_unreadEntries.contains(it.key()))
            continue;
        // As the key is not stored here, this is the registered default or invalid; taking over a
        // value equal to the default is not announced.
        const QVariant before = object(it.key());
        m_values.insert(it.key(), it.value());
        // Without the mark, an absorb during the write below would remove the key again, because
        // the file on disk does not have it yet.
        m_dirtyKeys.insert(it.key());
        m_dirty = true;
        if (!sameValue(before, it.value()))
            changedKeys << it.key();
    }
    for (auto it = content.unreadEntries.constBegin(); it != content.unreadEntries.constEnd(); ++it) {
        // The loop above has already added the readable values, so a key found there or among the
        // own unread entries is left alone.
        if (!m_values.contains(it.key()) && !m_unreadEntries.contains(it.key())) {
            m_unreadEntries.insert(it.key(), it.value());
            m_dirty = true;
        }
    }
    // The other file goes only once what it held is safely in this one.
    if (!synchronize()) {
        report(
            QStringLiteral("could not take the settings of %1 over; it is left where it is").arg(otherPath));
        // The values are in memory even though they were not written, so readers see them and have
        // to be told.
        announce(changedKeys);
        return true;
    }
    // After the rename the old path is empty, and a later call with it answers false.
    const QString target = moveAside(otherPath, QStringLiteral("merged"));
    if (target.isEmpty())
        report(QStringLiteral("took the settings of %1 over but could not move it aside (%2)")
                   .arg(otherPath, QString::fromLocal8Bit(std::strerror(errno))));
    else
        report(QStringLiteral("took the settings of %1 over; it was moved to %2").arg(otherPath, target));
    announce(changedKeys);
    return true;
}

void UserDefaults::scheduleWrite() {
    // Must come before the direct call below: synchronize does nothing while m_dirty is false.
    m_dirty = true;
    // Without an event loop there is nothing to coalesce over.
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance(thread()))
        m_writeTimer.start();
    else
        synchronize();
}

// True means that nothing is left to write, also when there was nothing to begin with. After a
// failed write m_dirty stays set, so the next call tries again.
bool UserDefaults::synchronize() {
    // This call does the pending work, so the timer need not fire for it.
    m_writeTimer.stop();
    if (!m_dirty)
        return true;
    if (m_writeRefused)
        return false;
    if (!write())
        return false;
    m_dirty = false;
    return true;
}

namespace {

// The settings folder is the user's alone, like the store's.
bool ensurePrivateFolder(const QString &folder, QString *error) {
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("could not create %1").arg(info.absolutePath());
        return false;
    }
    const QByteArray name = QFile::encodeName(folder);
    // EEXIST says only that something has this name; the stat below checks that it is a folder, or
    // a link to one.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    // An existing folder with 0755 is narrowed to 0700 too, while one of another user is left
    // alone. A failing chmod does not stop the write.
    if (status.st_uid == ::geteuid() && (status.st_mode & 07777) != 0700)
        ::chmod(name.constData(), 0700); // whatever the umask made of it
    return true;
}

// Writes the bytes to a new private file beside `path` and renames it over `path`. Whatever was at
// the path (a file, a link, a FIFO) is replaced as a name; a link's target is never written.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error) {
    const QFileInfo info(path);
    // The temporary file lies in the same folder because rename works only within one file system.
    // The random name and O_EXCL make sure that no existing file is opened.
    const QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                          QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool written = ::fchmod(fd, 0600) == 0; // whatever the umask made of it
    // write may take fewer bytes than offered, so the loop goes on from where it stopped, and an
    // interrupted call is repeated.
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            written = false;
        else
            done += n;
    }
    // The data has to reach the disk before the rename, or a crash could leave the settings name
    // on an empty or partial file.
    written = written && ::fsync(fd) == 0;
    // close may change errno, so the error of the failed step is saved first. If the writing went
    // well and rename fails, errno is read afresh below.
    const int savedErrno = errno;
    ::close(fd);
    // rename swaps the name in one step: another program opening the path gets either the whole
    // old file or the whole new one.
    if (written && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(written ? errno : savedErrno));
    ::unlink(temporary.constData());
    return false;
}

} // namespace

bool UserDefaults::write() {
    // Merged onto what the file holds now: a key another program changed since it was last read,
    // and that was not changed here, keeps that program's value.
    QStringList absorbed;
    {
        FileContent content;
        QByteArray bytes;
        QString reason;
        const ReadResult result = readFile(m_filePath, &content, &bytes, &reason);
        // A missing file is just created anew. Bytes equal to the known ones mean that nobody else
        // wrote, and there is nothing to merge.
        if (result != ReadResult::missing && (result == ReadResult::refused || bytes != m_knownBytes)) {
            if (result == ReadResult::read) {
                absorbed = absorb(content);
            } else {
                const QString target = moveAside(m_filePath, QStringLiteral("damaged"));
                if (target.isEmpty()) {
                    report(QStringLiteral("could not write %1: it cannot be read (%2) nor moved aside")
                               .arg(m_filePath, reason));
                    // Nothing has been written, so synchronize leaves m_dirty set.
                    return false;
                }
                report(QStringLiteral("%1 was changed into something Kestrova cannot read (%2); it was moved "
                                      "to %3 and the current settings are written in its place")
                           .arg(m_filePath, reason, target));
                Q_EMIT damagedFileMovedAside(target);
            }
        }
    }
    // Unread entries go in first, so a value held in memory would replace one of the same name.
    QJsonObject values = m_unreadEntries;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        const QVariant &value = it.value();
        QJsonObject entry;
        // The cases are the types normalized() lets through and readFile produces. A new stored
        // type needs a branch in all three places, or its values are skipped here.
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            entry.insert(QStringLiteral("type"), QStringLiteral("bool"));
            entry.insert(QStringLiteral("value"), value.toBool());
            break;
        case QMetaType::LongLong:
            entry.insert(QStringLiteral("type"), QStringLiteral("integer"));
            // Kept as text because a program that reads JSON numbers as doubles would round
            // integers beyond 2^53, such as 9007199254740993.
            entry.insert(QStringLiteral("value"), QString::number(value.toLongLong()));
            break;
        case QMetaType::Double:
            entry.insert(QStringLiteral("type"), QStringLiteral("double"));
            entry.insert(QStringLiteral("value"), numberText(value.toDouble()));
            break;
        case QMetaType::QString:
            entry.insert(QStringLiteral("type"), QStringLiteral("string"));
            entry.insert(QStringLiteral("value"), value.toString());
            break;
        case QMetaType::QStringList:
            entry.insert(QStringLiteral("type"), QStringLiteral("stringList"));
            entry.insert(QStringLiteral("value"), QJsonArray::fromStringList(value.toStringList()));
            break;
        default:
            continue;
        }
        values.insert(it.key(), entry);
    }
    // Starts from the members this code does not know, then adds its own two.
    QJsonObject root = m_otherMembers;
    root.insert(QStringLiteral("format"), fileFormat);
    root.insert(QStringLiteral("values"), values);

    QString error;
    if (!ensurePrivateFolder(QFileInfo(m_filePath).absolutePath(), &error)) {
        report(QStringLiteral("could not write %1: %2").arg(m_filePath, error));
        return false;
    }
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!replaceFile(m_filePath, bytes, &error)) {
        report(QStringLiteral("could not write %1: %2").arg(m_filePath, error));
        // The absorbed values are in memory although the file was not replaced. m_dirtyKeys stays
        // as it is, so a later try still protects the changes made here.
        announce(absorbed);
        return false;
    }
    // The rename makes the watcher fire; these bytes let reloadFromDisk recognize the file as its
    // own.
    m_knownBytes = bytes;
    m_dirtyKeys.clear();
    // The watched file was replaced by a new one, and its folder may have been created only now.
    rearmWatcher();
    announce(absorbed);
    return true;
}

// Reduces a value to one of the five types the file can hold: Boolean, 64-bit integer, double,
// text or list of texts. An invalid answer means that the type or the number cannot be stored.
QVariant UserDefaults::normalized(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
        return value;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return QVariant::fromValue(qlonglong(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Larger numbers would turn negative as a qint64, so they are refused instead.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return QVariant();
        return QVariant::fromValue(qlonglong(value.toLongLong()));
    case QMetaType::Float:
        // Widening is exact, so the float 0.1f is stored as about 0.100000001490116, not as 0.1.
        return value.toDouble();
    default:
        return QVariant();
    }
}

// These values are kept apart from the stored ones and are not written to the file. A second call
// adds to the first and replaces the defaults of keys it names again.
void UserDefaults::registerDefaults(const QVariantMap &defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant value = normalized(it.value());
        if (value.isValid())
            m_registered.insert(it.key(), value);
    }
}

// The lookup behind the typed reads: a stored value wins, then the registered default, and an
// invalid variant means neither exists.
QVariant UserDefaults::object(const QString &key) const {
    const auto it = m_values.constFind(key);
    if (it != m_values.cend())
        return *it;
    return m_registered.value(key);
}

// Leaves the defaults out, so an invalid answer means that nothing is stored under the key.
QVariant UserDefaults::persistentObject(const QString &key) const {
    return m_values.value(key);
}

QStringList UserDefaults::persistentKeys() const {
    QStringList keys = m_values.keys();
    // Sorted so that the answer does not depend on the container's order.
    keys.sort();
    return keys;
}

// Numbers are true unless zero and text goes through textBool; a list or an unset key is false.
bool UserDefaults::boolValue(const QString &key) const {
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    case QMetaType::QString:
        return textBool(value.toString());
    default:
        return false;
    }
}

// Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Text gives its leading
// integer, and a list or an unset key gives 0.
qint64 UserDefaults::integerValue(const QString &key) const {
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return truncatedInteger(value.toDouble());
    case QMetaType::QString:
        return leadingInteger(value.toString());
    default:
        return 0;
    }
}

// Text gives its leading number, so "2.5x" reads as 2.5. As 0 also stands for an unset key,
// number() is the call that tells the two apart.
double UserDefaults::doubleValue(const QString &key) const {
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return double(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return leadingDouble(value.toString());
    default:
        return 0.0;
    }
}

// Booleans read as "1" and "0", and doubles with all 17 digits, as in the file. Only a list or an
// unset key gives nothing.
std::optional<QString> UserDefaults::string(const QString &key) const {
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return numberText(value.toDouble());
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const {
    const QVariant value = object(key);
    // A single text is not turned into a list of one.
    if (value.metaType().id() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

// Stricter than doubleValue: text is not parsed, and a text, a list or an unset key gives nothing,
// so that the caller can apply a fallback of its own.
std::optional<double> UserDefaults::number(const QString &key) const {
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return double(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// False means only that the type was refused; whether the value reached the disk is not told here.
bool UserDefaults::setValue(const QString &key, const QVariant &value) {
    const QVariant stored = normalized(value);
    if (!stored.isValid()) {
        report(QStringLiteral("refused a value of type %1 for \"%2\"")
                   .arg(QString::fromLatin1(value.metaType().name()), key));
        return false;
    }
    // Compared with the stored value, not with what the key reads as, so choosing the default
    // explicitly is still stored and outlives a change of that default.
    if (sameValue(m_values.value(key), stored) && !m_unreadEntries.contains(key))
        return true;
    const QVariant before = object(key);
    m_values.insert(key, stored);
    m_unreadEntries.remove(key);
    // Until the write, the mark keeps a reload from putting the file's older value back.
    m_dirtyKeys.insert(key);
    scheduleWrite();
    // Storing a value equal to the default changes the file but not what readers see, so no signal
    // goes out.
    if (!sameValue(before, stored))
        Q_EMIT changed(key);
    return true;
}

void UserDefaults::remove(const QString &key) {
    // An entry that could not be read goes too: removing a key resets it to its default.
    const bool hadUnread = m_unreadEntries.contains(key);
    // Taken before the removal, so that it can be compared with the default that shows through
    // afterwards.
    const QVariant before = object(key);
    m_unreadEntries.remove(key);
    const bool hadValue = m_values.remove(key) > 0;
    if (!hadValue && !hadUnread)
        return;
    // The key is gone from memory but still in the file; the mark keeps absorb from bringing it
    // back before the write.
    m_dirtyKeys.insert(key);
    scheduleWrite();
    if (!sameValue(before, object(key)))
        Q_EMIT changed(key);
}

double UserDefaults::value(const SettingKey<double> &key) const {
    const QVariant stored = object(key);
    if (!stored.isValid())
        return key.fallback();
    // Without a list of choices any stored number or Boolean will do, and text or a list falls
    // back.
    if (key.choices().isEmpty())
        return number(key).value_or(key.fallback());
    // The type is tested first because a Boolean true would convert to 1.0, a valid choice for the
    // retention settings. There a stored integer 2 is accepted as 2.0, while 5 and the text "2"
    // are refused and give the fallback 4.
    const int type = stored.metaType().id();
    if ((type == QMetaType::Double || type == QMetaType::LongLong) && key.accepts(stored.toDouble()))
        return stored.toDouble();
    reportRefused(key, stored);
    return key.fallback();
}

void UserDefaults::reportRefused(const SettingKey<double> &key, const QVariant &stored) const {
    // Remembers the last refused value of each key, as this runs at each read: the same value is
    // logged once, a different one again.
    const auto reported = m_reportedRefusals.constFind(key.name());
    if (reported != m_reportedRefusals.cend() && sameValue(*reported, stored))
        return;
    m_reportedRefusals.insert(key.name(), stored);
    QString shown;
    switch (stored.metaType().id()) {
    case QMetaType::Double:
        shown = shortestNumberText(stored.toDouble());
        break;
    case QMetaType::LongLong:
        shown = QString::number(stored.toLongLong());
        break;
    case QMetaType::Bool:
        shown = stored.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QMetaType::QString:
        shown = QLatin1Char('"') + stored.toString() + QLatin1Char('"');
        break;
    // A list is the only stored type left at this point.
    default:
        shown = QStringLiteral("a list");
        break;
    }
    QStringList choices;
    for (const double choice : key.choices())
        choices << shortestNumberText(choice);
    // takeLast needs a list that is not empty, which holds because value() returns earlier for a
    // key without choices. The choices 0 to 4 come out as "0, 1, 2, 3 or 4".
    const QString last = choices.takeLast();
    const QString offered =
        choices.isEmpty() ? last : choices.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
    report(QStringLiteral("refused %1 for \"%2\", which takes only %3: the default %4 applies")
               .arg(shown, key.name(), offered, shortestNumberText(key.fallback())));
}

// Clamps where the setting of doubles refuses: with the range 3 to 9, a stored 20 reads as 9 and
// the text "abc", which gives 0, reads as 3.
int UserDefaults::value(const SettingKey<int> &key) const {
    if (!object(key).isValid())
        return key.fallback();
    const qint64 stored = integerValue(key);
    // The comparison is made in 64 bits before narrowing, so a stored 5000000000 ends at the upper
    // bound instead of wrapping around; a key without a range uses the limits of int.
    const qint64 low = key.minimum().value_or(std::numeric_limits<int>::min());
    const qint64 high = key.maximum().value_or(std::numeric_limits<int>::max());
    return int(std::clamp<qint64>(stored, low, high));
}
