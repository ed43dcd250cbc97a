#pragma once

#include "platform/workspace/Workspace.h"

#include <QHash>
#include <QSizeF>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class ClipboardDeletionUndo;
class ModelContext;
class QVBoxLayout;
class ThemedTextLine;
class UserDefaults;

// The Fast Paste panel's content: a header and the newest history items, one line each. It reads
// only what its rows show (never an image's bytes), reports its size whenever that changes, and
// asks for the panel to close on Escape.
class QuickPasteHUDView : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 436;
    static constexpr int rowHeight = 48;

    // What the window around the view does for it. Each may be empty.
    struct Actions {
        std::function<void()> closeHUD;
        std::function<void(const QSizeF &)> contentSizeChanged;
        std::function<std::optional<RunningApplication>()> pasteDestination;
    };

    QuickPasteHUDView(Actions actions, ClipboardDeletionUndo &deletionUndo, ModelContext &context,
                      UserDefaults &defaults, QWidget *parent = nullptr);

    // Reads the rows again from the store and lays them out; reports a new size.
    void refresh();

    // The texts of the rows shown, top to bottom.
    QStringList rowTexts() const;
    QString headerText() const;
    // The application a paste would go to, as the window around the view says.
    std::optional<RunningApplication> pasteDestination() const;
    // The size last reported through contentSizeChanged.
    QSizeF reportedSize() const { return m_reportedSize; }

    // How many rows the stored "quickPasteMaxItems" allows: 3 to 9.
    static int rowLimit(qint64 stored);
    // The one line a row shows for an item.
    static QString rowText(const QString &contentType, const std::optional<QString> &textContent,
                           const std::optional<QString> &sourceApp);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct CachedText {
        qint64 storedBytes = -1;
        QString contentType;
        QString text;
    };

    void updateHeader();
    void rebuildRows(const QStringList &texts);
    void reportSizeIfChanged();
    void scheduleRefresh();

    Actions m_actions;
    ClipboardDeletionUndo &m_deletionUndo;
    ModelContext &m_context;
    UserDefaults &m_defaults;
    ThemedTextLine *m_header = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_rows;
    QStringList m_rowTexts;
    // Row texts of items already read, so that an opening reads no item's text twice; an item
    // saved with changes, or whose stored size or type differs, is read again.
    QHash<QUuid, CachedText> m_textCache;
    QSizeF m_reportedSize;
    bool m_refreshScheduled = false;
    bool m_stale = true;
};
