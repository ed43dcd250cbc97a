#pragma once

#include "model/Item.h"
#include "sidebar/DetailsTextRecognition.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppIconCache;
class CardPreviewImage;
class DetailsCircleButton;
class DetailsNoteDrafts;
class DetailsNoteEditor;
class ModelContext;
class PasteboardWriter;
class PinToggleAnimation;
class QLabel;
class QPlainTextEdit;
class QTextDocument;
class QVBoxLayout;
class DashboardToolbarButton;

// The item details pane: header (pin, delete, close), a scrolling column with the preview, the
// metadata, the link, the recognised text of an image and the note, and the copy bar. One pane
// per item; the dashboard makes a new one when the selection changes.
class SidebarDetailsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultPanelWidth = 340;

    enum class CopyTarget { Item, RecognizedText };

    struct Services {
        ModelContext *context = nullptr;
        DetailsNoteDrafts *noteDrafts = nullptr;
        PasteboardWriter *writer = nullptr;
        AppIconCache *icons = nullptr;
        // Decodes the preview picture off the main thread (the cards' cache); must be given.
        CardPreviewImage *images = nullptr;
        DetailsTextRecognition::Recognize recognize;
        // Defaults: no cleanup, the desktop's URL handler, no link preview and the accessibility
        // announcement.
        std::function<void(ModelContext &)> scheduleCleanup;
        std::function<void(const QUrl &)> openUrl;
        std::function<void(const ItemPtr &)> requestLinkPreview;
        std::function<void(const QString &)> announce;
    };
    struct Callbacks {
        std::function<void()> onClose;       // the selection becomes empty
        std::function<void()> onCloseAtOnce; // Escape: the same without animation
        std::function<void()> onCopyCompleted;
        std::function<void()> onCopyFailed;
        std::function<void()> onDelete;
        std::function<bool()> isCurrentSelection; // Ctrl+C acts only for the dashboard's selection
    };

    SidebarDetailsView(ItemPtr item, Services services, Callbacks callbacks,
                       int panelWidth = defaultPanelWidth, QWidget *parent = nullptr);
    ~SidebarDetailsView() override;

    const ItemPtr &item() const { return m_item; }
    // The item changed elsewhere (a note from sync, a link picture stored): shows its values
    // again. The pane follows its item's changes in the context by itself, once per turn of the
    // event loop.
    void refreshFromItem();

    void togglePin();
    void deleteItem();
    void closeDetails();
    void copyItemToPasteboard();
    // What Ctrl+C with no text selected runs wherever the focus is in the window: the item's copy
    // while the pane is enabled and shows the dashboard's selection, else none.
    std::function<void()> commandCopyAction();
    void copyExtractedText();
    void retryCopy();
    void saveNote(const QString &text);

    std::optional<CopyTarget> failedCopyTarget() const { return m_failedCopy; }
    const DetailsTextRecognition &recognition() const { return *m_recognition; }
    DetailsNoteEditor *noteEditor() const { return m_noteEditor; }
    QPlainTextEdit *textPreview() const { return m_textPreview; }
    std::optional<QString> imageDimensions() const { return m_dimensions; }
    bool showsLinkSection() const { return m_linkSection != nullptr; }
    bool showsNoteFailure() const;
    // The preview picture is still being decoded (a placeholder shows meanwhile).
    bool isPreviewPicturePending() const;
    // The decoded preview picture; null while pending and for bytes that are no picture.
    QImage previewPicture() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildColumn();
    QWidget *buildPreview();
    QWidget *buildMetadata();
    QWidget *buildLinkSection(const QUrl &url, const QString &text);
    QWidget *buildRecognitionSection();
    QWidget *buildNotesSection();
    QWidget *buildCopyBar();
    void takeLoadedDocument(QTextDocument *document);
    void refreshPreview();
    void scheduleRefresh();
    void showRecognition();
    void showNoteState();
    void finishCopy(bool ok, CopyTarget target);
    bool persistNoteEdit();

    ItemPtr m_item;
    Services m_services;
    Callbacks m_callbacks;
    int m_panelWidth;
    std::optional<QString> m_dimensions;
    std::optional<CopyTarget> m_failedCopy;
    std::unique_ptr<DetailsTextRecognition> m_recognition;

    DetailsCircleButton *m_pinButton = nullptr;
    PinToggleAnimation *m_pinLook = nullptr;
    QWidget *m_preview = nullptr;
    QVBoxLayout *m_column = nullptr;
    // What the preview box shows, to know when a change of the item calls for another.
    QString m_previewIdentity;
    bool m_refreshScheduled = false;
    QPlainTextEdit *m_textPreview = nullptr;
    QTextDocument *m_loadedDocument = nullptr; // a long text's document, made off the main thread
    QWidget *m_linkSection = nullptr;
    QVBoxLayout *m_recognitionRows = nullptr;
    DetailsNoteEditor *m_noteEditor = nullptr;
    QLabel *m_notePlaceholder = nullptr;
    QLabel *m_noteCaption = nullptr;
    QWidget *m_noteBanner = nullptr;
    QWidget *m_copyBanner = nullptr;
};
