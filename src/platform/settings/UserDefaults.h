#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The application's settings: typed values (Boolean, integer, double, text, list of texts) in a
// JSON file, over a registration domain of defaults kept in memory. "Unset" and "stored" stay
// distinct, and a value keeps its type: text that looks like a number is still text.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    // A store over the given file. The file is read now and written atomically on every change.
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);

    // The application's settings: $XDG_CONFIG_HOME/Kestrova/<identifier>.json.
    static UserDefaults &standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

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
    bool write();
    static QVariant normalized(const QVariant &value);

    QString m_filePath;
    QVariantMap m_registered;
    QHash<QString, QVariant> m_values;
};
