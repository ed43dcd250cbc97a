/*
 * Turns dashboard selections into text keys and back. The factories join a prefix and a name, the
 * constructor sorts any text into a kind once, and name() and contentType() rely on that stored
 * kind to know which prefix to cut. Both directions share the prefix constants and the words of
 * smartCategory(), so changing one of these changes writing and reading together.
 */
#include "sidebar/DashboardSelectionKey.h"

namespace {

constexpr QLatin1String smartPrefix("smart_");
constexpr QLatin1String applicationPrefix("app_");
constexpr QLatin1String collectionPrefix("col_");
constexpr QLatin1String pinnedText("sys_Pinned");
constexpr QLatin1String settingsText("sys_Settings");

// The smart category that keeps one content type, in the key: plural words, "Codes" included.
QString smartCategory(StorageContentType type) {
    switch (type) {
    case StorageContentType::text:
        return QStringLiteral("Text");
    case StorageContentType::link:
        return QStringLiteral("Links");
    case StorageContentType::code:
        return QStringLiteral("Codes");
    case StorageContentType::image:
        return QStringLiteral("Images");
    case StorageContentType::file:
        return QStringLiteral("Files");
    case StorageContentType::color:
        return QStringLiteral("Colors");
    }
    // Reached only by a value that no case names; contentType(type) would then build a bare
    // "smart_".
    return QString();
}

// Prefixes need only begin the text, while the two "sys_" keys must match whole: "sys_Pinned2" is
// other, and a bare "app_" is an application with an empty name. No text passes two of these
// tests, so their order is free.
DashboardSelectionKey::Kind kindOf(const QString &text) {
    using Kind = DashboardSelectionKey::Kind;
    if (text.startsWith(smartPrefix))
        return Kind::smartCategory;
    if (text == pinnedText)
        return Kind::pinned;
    if (text == settingsText)
        return Kind::settings;
    if (text.startsWith(applicationPrefix))
        return Kind::application;
    if (text.startsWith(collectionPrefix))
        return Kind::collection;
    return Kind::other;
}

} // namespace

// m_text is declared before m_kind, so it is already filled when kindOf() reads it; the parameter
// has been moved from by then.
DashboardSelectionKey::DashboardSelectionKey(QString text)
    : m_text(std::move(text))
    , m_kind(kindOf(m_text)) {}

DashboardSelectionKey DashboardSelectionKey::initial() {
    return DashboardSelectionKey(QStringLiteral("All"));
}

DashboardSelectionKey DashboardSelectionKey::allItems() {
    return DashboardSelectionKey(QString(smartPrefix) + QLatin1String("All"));
}

DashboardSelectionKey DashboardSelectionKey::pinned() {
    return DashboardSelectionKey(QString(pinnedText));
}

DashboardSelectionKey DashboardSelectionKey::settings() {
    return DashboardSelectionKey(QString(settingsText));
}

DashboardSelectionKey DashboardSelectionKey::contentType(StorageContentType type) {
    return DashboardSelectionKey(QString(smartPrefix) + smartCategory(type));
}

DashboardSelectionKey DashboardSelectionKey::application(const QString &name) {
    return DashboardSelectionKey(QString(applicationPrefix) + name);
}

DashboardSelectionKey DashboardSelectionKey::collection(const QString &name) {
    return DashboardSelectionKey(QString(collectionPrefix) + name);
}

// Cuts one prefix only, so an application named "app_x" has the key "app_app_x" and gets its own
// name back.
QString DashboardSelectionKey::name() const {
    switch (m_kind) {
    case Kind::smartCategory:
        return m_text.mid(smartPrefix.size());
    case Kind::application:
        return m_text.mid(applicationPrefix.size());
    case Kind::collection:
        return m_text.mid(collectionPrefix.size());
    case Kind::pinned:
    case Kind::settings:
    case Kind::other:
        break;
    }
    return QString();
}

// Searches by comparing the word of each type, which saves a second table. "smart_Links" gives
// link, while "smart_All" and "smart_links" equal no word and give nothing.
std::optional<StorageContentType> DashboardSelectionKey::contentType() const {
    if (m_kind != Kind::smartCategory)
        return std::nullopt;
    const QStringView category = QStringView(m_text).mid(smartPrefix.size());
    for (const StorageContentType type : StorageContentTypes::allCases()) {
        if (category == smartCategory(type))
            return type;
    }
    return std::nullopt;
}
