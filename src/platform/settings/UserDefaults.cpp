#include "platform/settings/UserDefaults.h"

#include "app/BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr int fileFormat = 1;

void report(const QString &message) {
    std::fprintf(stderr, "Kestrova settings: %s\n", message.toLocal8Bit().constData());
}

QString numberText(double value) {
    return QString::number(value, 'g', 17);
}

// The leading number of a text, as the platform's string-to-number reads do (C locale).
double leadingDouble(const QString &text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype start = i;
        while (i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 128)
            ++i;
        return i > start;
    };
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
        ++i;
    bool any = digits();
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        ++i;
        any = digits() || any;
    }
    if (!any)
        return 0.0;
    const qsizetype mantissaEnd = i;
    if (i < t.size() && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
            ++i;
        if (!digits())
            i = mantissaEnd;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(t.left(i), &ok);
    return ok ? value : 0.0;
}

qint64 leadingInteger(const QString &text) {
    const QByteArray latin = text.trimmed().toLatin1();
    char *end = nullptr;
    const long long value = std::strtoll(latin.constData(), &end, 10);
    return end == latin.constData() ? 0 : qint64(value);
}

bool textBool(const QString &text) {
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
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath) {
    load();
}

QString UserDefaults::standardFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/Kestrova/") + QLatin1String(BuildConfig::appId) + QStringLiteral(".json");
}

UserDefaults &UserDefaults::standard() {
    static UserDefaults *instance = new UserDefaults(standardFilePath());
    return *instance;
}

void UserDefaults::load() {
    m_values.clear();
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("could not read %1: %2; using no stored settings")
                   .arg(m_filePath, file.errorString()));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !root.value(QStringLiteral("values")).isObject()) {
        report(QStringLiteral("%1 is damaged (%2); using no stored settings until the next change")
                   .arg(m_filePath, error.error != QJsonParseError::NoError
                                        ? error.errorString()
                                        : QStringLiteral("unexpected layout")));
        return;
    }
    const QJsonObject values = root.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QString type = entry.value(QStringLiteral("type")).toString();
        const QJsonValue value = entry.value(QStringLiteral("value"));
        QVariant parsed;
        bool ok = true;
        if (type == QLatin1String("bool") && value.isBool()) {
            parsed = value.toBool();
        } else if (type == QLatin1String("integer") && value.isString()) {
            parsed = QVariant::fromValue(qlonglong(value.toString().toLongLong(&ok)));
        } else if (type == QLatin1String("double") && value.isString()) {
            // Doubles are kept as text so that infinities and NaN survive the round trip.
            parsed = QLocale::c().toDouble(value.toString(), &ok);
        } else if (type == QLatin1String("string") && value.isString()) {
            parsed = value.toString();
        } else if (type == QLatin1String("stringList") && value.isArray()) {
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
            ok = false;
        }
        if (!ok) {
            report(QStringLiteral("ignored the damaged value of \"%1\" in %2").arg(it.key(), m_filePath));
            continue;
        }
        m_values.insert(it.key(), parsed);
    }
}

bool UserDefaults::write() {
    QJsonObject values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        const QVariant &value = it.value();
        QJsonObject entry;
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            entry.insert(QStringLiteral("type"), QStringLiteral("bool"));
            entry.insert(QStringLiteral("value"), value.toBool());
            break;
        case QMetaType::LongLong:
            entry.insert(QStringLiteral("type"), QStringLiteral("integer"));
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
    QJsonObject root;
    root.insert(QStringLiteral("format"), fileFormat);
    root.insert(QStringLiteral("values"), values);

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        report(QStringLiteral("could not write %1: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        report(QStringLiteral("could not write %1: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    return true;
}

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
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return QVariant();
        return QVariant::fromValue(qlonglong(value.toLongLong()));
    case QMetaType::Float:
        return value.toDouble();
    default:
        return QVariant();
    }
}

void UserDefaults::registerDefaults(const QVariantMap &defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant value = normalized(it.value());
        if (value.isValid())
            m_registered.insert(it.key(), value);
    }
}

QVariant UserDefaults::object(const QString &key) const {
    const auto it = m_values.constFind(key);
    if (it != m_values.cend())
        return *it;
    return m_registered.value(key);
}

QVariant UserDefaults::persistentObject(const QString &key) const {
    return m_values.value(key);
}

QStringList UserDefaults::persistentKeys() const {
    QStringList keys = m_values.keys();
    keys.sort();
    return keys;
}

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
    if (value.metaType().id() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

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

bool UserDefaults::setValue(const QString &key, const QVariant &value) {
    const QVariant stored = normalized(value);
    if (!stored.isValid()) {
        report(QStringLiteral("refused a value of type %1 for \"%2\"")
                   .arg(QString::fromLatin1(value.metaType().name()), key));
        return false;
    }
    m_values.insert(key, stored);
    write();
    Q_EMIT valueChanged(key);
    return true;
}

void UserDefaults::remove(const QString &key) {
    if (!m_values.remove(key))
        return;
    write();
    Q_EMIT valueChanged(key);
}
