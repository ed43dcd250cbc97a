#pragma once

#include "fastpaste/PasteFailureReason.h"
#include "model/Item.h"
#include "platform/workspace/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ModelContext;
class MonotonicClock;
class PastePlatform;
class PasteTask;
class PasteboardWriter;
class QuickPasteHUDState;
class UserDefaults;

// What happens once the user has picked an item in the Fast Paste panel: the item goes onto the
// clipboard as our own write, then the panel either just closes (copy only) or brings back the
// application that was in front and types Ctrl+V into it. Every failure brings the panel back with
// a banner that says the item is on the clipboard anyway.
class PasteBack : public QObject {
    Q_OBJECT

public:
    // The panel's window, as the shell hands it over.
    struct Panel {
        std::function<void()> closeHUD;
        // The application in front when the panel was last opened; none when it was us.
        std::function<std::optional<RunningApplication>()> pasteDestination;
        // Makes the panel key and front again and activates our application.
        std::function<void()> showPanelAgain;
    };

    PasteBack(QuickPasteHUDState &state, PasteboardWriter &writer, PastePlatform &platform,
              MonotonicClock &clock, UserDefaults &defaults, ModelContext &context,
              std::function<void(const QString &)> announce, Panel panel, QObject *parent = nullptr);
    ~PasteBack() override;

    // transformedText, when given, is written instead of the item's own content.
    void pasteItem(const ItemPtr &item, const std::optional<QString> &transformedText, bool copyOnly);
    // Abandons a paste that is still waiting for its destination, without a message. The panel calls
    // it when it becomes key again.
    void cancelPendingPaste();
    bool hasPendingPaste() const;

private:
    bool writeToClipboard(const ItemPtr &item, const std::optional<QString> &transformedText);
    void copyOnly();
    void paste(const ItemPtr &item);
    void moveToTop(const ItemPtr &item);
    void pasteFinished(PasteFailureReason reason, bool posted);
    bool moveToTopAfterPaste() const;

    QuickPasteHUDState &m_state;
    PasteboardWriter &m_writer;
    PastePlatform &m_platform;
    MonotonicClock &m_clock;
    UserDefaults &m_defaults;
    ModelContext &m_context;
    std::function<void(const QString &)> m_announce;
    Panel m_panel;
    QPointer<PasteTask> m_task;
};
