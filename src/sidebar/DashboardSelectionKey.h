#pragma once

#include "model/StorageContentType.h"

#include <QString>

#include <optional>

// The dashboard selection key: the one text that names what the dashboard shows. The sidebar
// writes it; the dashboard's lists, title and empty state read it. Keys are compared whole and
// case-sensitively, and a text is kept as it is, so a key that names nothing known stays as
// written (and shows every live item). The name in an "app_" or "col_" key is the name exactly as
// stored.
class DashboardSelectionKey {
public:
    enum class Kind {
        smartCategory, // "smart_" and a smart category: "All", "Text", "Links", "Codes", ...
        pinned,        // "sys_Pinned"
        application,   // "app_" and a source application's name
        collection,    // "col_" and a collection's name
        settings,      // "sys_Settings": the settings screen takes the grid's place
        other,         // anything else, the dashboard's initial "All" among them
    };

    // Reads a key.
    explicit DashboardSelectionKey(QString text);

    // The key the dashboard starts with, "All": no underscore, so the sidebar's first showing
    // replaces it with allItems(), and the settings screen remembers it as allItems().
    static DashboardSelectionKey initial();
    static DashboardSelectionKey allItems(); // "smart_All"
    static DashboardSelectionKey pinned();   // "sys_Pinned"
    static DashboardSelectionKey settings(); // "sys_Settings"
    // "smart_Text", "smart_Links", "smart_Codes", "smart_Images", "smart_Files", "smart_Colors".
    static DashboardSelectionKey contentType(StorageContentType type);
    static DashboardSelectionKey application(const QString &name);
    static DashboardSelectionKey collection(const QString &name);

    const QString &text() const { return m_text; }
    // Keys travel as text (the sidebar's selection, the dashboard's state); a key passes as one.
    operator const QString &() const { return m_text; }

    Kind kind() const { return m_kind; }
    // The text after the prefix of a smart-category, application or collection key; empty for
    // any other.
    QString name() const;
    // The content type a smart-category key keeps; nothing for one that keeps every item
    // ("smart_All", or a category of no known kind).
    std::optional<StorageContentType> contentType() const;

    friend bool operator==(const DashboardSelectionKey &a, const DashboardSelectionKey &b) {
        return a.m_text == b.m_text;
    }

private:
    QString m_text;
    Kind m_kind;
};
