#pragma once

#include "platform/settings/SettingsKeys.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QFileSystemWatcher;

// The application's settings: typed values (Boolean, integer, double, text, list of texts) in a
// JSON file, over a registration domain of defaults kept in memory. "Unset" and "stored" stay
// distinct, and a value keeps its type: text that looks like a number is still text.
//
// Nothing the user wrote is lost: a file that cannot be read is moved aside to a dated name before
// a new one is written, and an entry of an unexpected type stays in the file as it was. The file
// is private (0600 in a 0700 folder) whatever the umask. Only a regular file of the user's, of at
// most maximumFileSize bytes, is read; anything else at the path (a symbolic link, a FIFO, another
// user's file) is never opened for long, read through or written through: it is moved aside like a
// damaged file, and the values are written back as a regular file in its place.
//
// A number edited by hand may be written as a plain JSON number ("value": 5) as well as in the form
// Kestrova writes ("value": "5"); an integer entry is read from it when it is a whole number. Every
// write uses Kestrova's own form again.
//
// The file may be edited by hand while the application runs: once watched, an outside change is
// read within a second and its changed keys announced, and every write merges onto what the file
// holds at that moment, so a key this process did not change keeps the file's value.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    // Changes made within this long are written together.
    static constexpr int writeDelayMs = 200;
    // An outside change is read this long after the file last changed: editors write in steps.
    static constexpr int reloadDelayMs = 100;
    // A settings file larger than this is not read: no real one comes near it, and reading a huge
    // one would hold the main thread.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    // A store over the given file. The file is read now; changes are written atomically, coalesced
    // over a short delay while an event loop runs (at once otherwise), and always before a normal
    // exit or destruction.
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The application's settings file: $XDG_CONFIG_HOME/Kestrova/<identifier>.json.
    static QString standardFilePath(const QString &identifier);

    QString filePath() const { return m_filePath; }
    // Where a file that could not be read was moved at load; empty when none was.
    QString damagedFileMovedTo() const { return m_movedAsideTo; }

    // Follows the file from now on: changes made by other programs are read and announced.
    void watchFile();
    // Takes the values of another settings file for the keys this one does not hold, writes them,
    // then moves that file aside to "<its name>.merged-<date>". False when there was no such file.
    bool adoptFile(const QString &otherPath);

    // Writes pending changes now. False when they could not be written.
    bool synchronize();

    // Defaults answered for keys that hold no stored value; never written to the file.
    void registerDefaults(const QVariantMap &defaults);

    // Typed reads through the key table: the stored value, read as the setting's type, else the
    // table's default. Numbers read only from numbers; integers are clamped to their range.
    bool value(const SettingKey<bool> &key) const {
        return object(key).isValid() ? boolValue(key) : key.fallback();
    }
    int value(const SettingKey<int> &key) const;
    // A number stored as one; for a setting with choices only one of them, else (a Boolean, a text,
    // any other number) the default, and the refusal is logged once for each value met.
    double value(const SettingKey<double> &key) const;
    QString value(const SettingKey<QString> &key) const { return string(key).value_or(key.fallback()); }
    QStringList value(const SettingKey<QStringList> &key) const {
        return stringList(key).value_or(key.fallback());
    }
    std::optional<QString> value(const SettingKey<std::optional<QString>> &key) const { return string(key); }

    template <typename T, typename V> bool set(const SettingKey<T> &key, const V &value) {
        return setValue(key.name(), SettingKey<T>::variantOf(T(value)));
    }

    // The stored value, else the registered one; an invalid QVariant when neither exists.
    // Types: bool, qlonglong, double, QString, QStringList.
    QVariant object(const QString &key) const;
    QVariant persistentObject(const QString &key) const;
    bool hasPersistentValue(const QString &key) const { return m_values.contains(key); }
    QStringList persistentKeys() const;
    // The file exists and holds at least one key.
    bool persistentDomainHasValues() const { return !m_values.isEmpty(); }

    // Reads in the manner of the platform's defaults: numbers and Booleans convert into each other,
    // text converts by its leading characters, anything else (or nothing) reads as false, 0 or none.
    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    // The value as a number only when it is stored as one (a Boolean, an integer or a double).
    std::optional<double> number(const QString &key) const;

    // Stores a value (bool, integer, double, QString, QStringList). Other types are refused.
    bool setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

Q_SIGNALS:
    // A key now reads differently: set or removed here, or changed in the file by another program.
    // Storing the value a key already reads as is silent.
    void changed(const QString &key);
    // The watched file was changed into something that cannot be read; it was moved there, and the
    // current values are written in its place.
    void damagedFileMovedAside(const QString &movedTo);

private:
    struct FileContent {
        QHash<QString, QVariant> values;
        // Entries that could not be read, kept as they were so that a write does not delete them.
        QJsonObject unreadEntries;
        // Members of the file's top level other than the values, kept for the same reason.
        QJsonObject otherMembers;
    };
    // damaged: the file's content cannot be read; refused: the path holds something that is not
    // read at all (a link, a FIFO or other special file, a file of another user, or one too large).
    enum class ReadResult { missing, read, damaged, refused };

    static ReadResult readFile(const QString &path, FileContent *content, QByteArray *bytes, QString *reason);
    static QString moveAside(const QString &path, const QString &word);
    void load();
    void setAside(const QString &reason);
    void reloadFromDisk();
    void rearmWatcher();
    QStringList absorb(const FileContent &file);
    void announce(const QStringList &keys);
    void scheduleWrite();
    bool write();
    static QVariant normalized(const QVariant &value);
    void reportRefused(const SettingKey<double> &key, const QVariant &stored) const;

    QString m_filePath;
    QVariantMap m_registered;
    QHash<QString, QVariant> m_values;
    QJsonObject m_unreadEntries;
    QJsonObject m_otherMembers;
    // Keys set or removed here since the last write: they win over the file's content.
    QSet<QString> m_dirtyKeys;
    // The file's bytes as last read or written: an event that leaves them as they are is ours.
    QByteArray m_knownBytes;
    QString m_movedAsideTo;
    // A damaged file that could not be moved aside is never overwritten.
    bool m_writeRefused = false;
    // A refused file that could not be moved aside was reported; said once, not at every event.
    bool m_reportedUnmovable = false;
    bool m_dirty = false;
    // The last value refused for each key, so that a refusal is logged once, not at every read.
    mutable QHash<QString, QVariant> m_reportedRefusals;
    QTimer m_writeTimer;
    QTimer m_reloadTimer;
    QFileSystemWatcher *m_watcher = nullptr;
};
