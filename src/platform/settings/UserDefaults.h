#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The application's settings: typed values (Boolean, integer, double, text, list of texts) in a
// JSON file, over a registration domain of defaults kept in memory. "Unset" and "stored" stay
// distinct, and a value keeps its type: text that looks like a number is still text.
//
// Nothing the user wrote is lost: a file that cannot be read is moved aside to a dated name before
// a new one is written, and an entry of an unexpected type stays in the file as it was. The file
// is private (0600 in a 0700 folder) whatever the umask.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    // Changes made within this long are written together.
    static constexpr int writeDelayMs = 200;

    // A store over the given file. The file is read now; changes are written atomically, coalesced
    // over a short delay while an event loop runs (at once otherwise), and always before a normal
    // exit or destruction.
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The application's settings: $XDG_CONFIG_HOME/Kestrova/<identifier>.json.
    static UserDefaults &standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }
    // Where a file that could not be read was moved at load; empty when none was.
    QString damagedFileMovedTo() const { return m_movedAsideTo; }

    // Writes pending changes now. False when they could not be written.
    bool synchronize();

    // Defaults answered for keys that hold no stored value; never written to the file.
    void registerDefaults(const QVariantMap &defaults);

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
    void valueChanged(const QString &key);

private:
    void load();
    void setAside(const QString &reason);
    void scheduleWrite();
    bool write();
    static QVariant normalized(const QVariant &value);

    QString m_filePath;
    QVariantMap m_registered;
    QHash<QString, QVariant> m_values;
    // Entries that could not be read, kept as they were so that a write does not delete them.
    QJsonObject m_unreadEntries;
    // Members of the file's top level other than the values, kept for the same reason.
    QJsonObject m_otherMembers;
    QString m_movedAsideTo;
    // A damaged file that could not be moved aside is never overwritten.
    bool m_writeRefused = false;
    bool m_dirty = false;
    QTimer m_writeTimer;
};
