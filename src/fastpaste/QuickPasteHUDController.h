#pragma once

#include "fastpaste/QuickPasteHUDView.h"
#include "platform/workspace/Workspace.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class ClipboardDeletionUndo;
class ModelContext;
class MonotonicClock;
class OCRResult;
class PasteBack;
class PastePlatform;
class PasteboardWriter;
class QuickPasteHUDState;
class QuickPasteItemActions;
class QuickPasteKeyboard;
class SourceAppIconProvider;
class UserDefaults;

// Puts the Fast Paste panel's parts together: the state its widgets show, the paste into the
// previous application, the keys, and the rows' actions menu. The shell makes one with the panel
// and tells it when the panel gains and loses the keyboard; the view gets its services from here.
class QuickPasteHUDController : public QObject {
    Q_OBJECT

public:
    // What the panel's parts need of the rest of the application.
    struct Environment {
        PasteboardWriter *writer = nullptr;
        PastePlatform *platform = nullptr;
        MonotonicClock *clock = nullptr;
        // The source applications' icons the rows show.
        SourceAppIconProvider *sourceIcons = nullptr;
        // Text recognition on image bytes; done runs once, on the main thread.
        std::function<void(const QByteArray &imageData, std::function<void(const OCRResult &)> done)>
            recognizeText;
        // A text for assistive technologies.
        std::function<void(const QString &text)> announce;
        // Opens the desktop's settings where pasting into other applications can be allowed; none
        // where the desktop has no such page.
        std::function<void()> openPermissionSettings;
    };

    // The panel window, as the shell hands it over.
    struct Panel {
        std::function<void()> closeHUD;
        std::function<std::optional<RunningApplication>()> pasteDestination;
        // Makes the panel key and front again and activates the application.
        std::function<void()> showPanelAgain;
        // The panel is the active window.
        std::function<bool()> isActive;
    };

    QuickPasteHUDController(Environment environment, Panel panel, QuickPasteHUDState &state,
                            ModelContext &context, UserDefaults &defaults,
                            ClipboardDeletionUndo &deletionUndo, QObject *parent = nullptr);
    ~QuickPasteHUDController() override;

    // The services the view's rows and header use; the view must not outlive this controller.
    QuickPasteHUDView::Services services();
    // The view whose rows the keys act on.
    void setView(QuickPasteHUDView *view);

    // The panel was opened (before it takes the keyboard): counts openings, so that a slow text
    // recognition does not paste into whatever is in front by the time it finishes.
    void panelWillOpen();
    void panelKeyStatusChanged(bool isKey);

    PasteBack &pasteBack() const { return *m_pasteBack; }
    QuickPasteKeyboard &keyboard() const { return *m_keyboard; }
    QuickPasteItemActions &itemActions() const { return *m_itemActions; }

private:
    void pasteRow(int index);

    Environment m_environment;
    Panel m_panel;
    QuickPasteHUDState &m_state;
    ModelContext &m_context;
    QPointer<QuickPasteHUDView> m_view;
    quint64 m_openings = 0;
    std::unique_ptr<PasteBack> m_pasteBack;
    std::unique_ptr<QuickPasteKeyboard> m_keyboard;
    std::unique_ptr<QuickPasteItemActions> m_itemActions;
};
