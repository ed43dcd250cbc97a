#pragma once

#include "fastpaste/QuickPasteItemMenu.h"
#include "model/Item.h"
#include "platform/system/MonotonicClock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class ClipboardDeletionUndo;
class ModelContext;
class OCRResult;
class QMenu;
class QWidget;
class QuickPasteHUDState;

// The actions menu of a Fast Paste row and what its entries do: paste or copy the item, paste it
// transformed, append it to the previous text item, open a link, save an image as PNG, paste the
// text read from an image, delete the item. Results show in the panel's banner. Main thread only.
class QuickPasteItemActions : public QObject {
    Q_OBJECT

public:
    using PasteItem = std::function<void(const ItemPtr &item, const std::optional<QString> &transformedText,
                                         bool copyOnly)>;
    using RecognitionDone = std::function<void(const OCRResult &)>;

    struct Collaborators {
        PasteItem pasteItem;
        // The item a text is appended to, or nullptr.
        std::function<ItemPtr(const ItemPtr &item)> previousTextItem;
        std::function<void()> closeHUD;
        // Brings the closed panel back, so that a failure found after it closed shows in its
        // banner. Optional: without it the banner waits for the next opening.
        std::function<void()> showHUD;
        // Puts a text on the clipboard under the own-write protocol, without closing, activating or
        // pasting anything.
        std::function<void(const QString &text)> copyTextOnly;
        // Reads the text in image bytes; done runs once, on the main thread.
        std::function<void(const QByteArray &imageData, RecognitionDone done)> recognizeText;
        // Counts the openings of the panel.
        std::function<quint64()> openingGeneration;
        // Any value that changes when the application a paste would go to changes.
        std::function<quint64()> destinationId;
        // Optional; the desktop's browser by default.
        std::function<void(const QUrl &url)> openURL;
        // The file the user chose for a proposed name, or empty when cancelled. Optional; a save
        // dialog by default.
        std::function<QString(const QString &proposedName)> chooseSaveFile;
    };

    // The panel is asked to close before the save dialog opens.
    static constexpr std::chrono::milliseconds saveDialogDelay{100};
    // A recognised text that takes longer is only put on the clipboard: by then the user may be
    // typing somewhere else.
    static constexpr std::chrono::seconds recognitionPasteWindow{10};

    static QString appendFailedMessage();
    static QString saveFailedMessage();
    static QString deleteFailedMessage();

    QuickPasteItemActions(QuickPasteHUDState &state, ModelContext &context,
                          ClipboardDeletionUndo &deletionUndo, MonotonicClock &clock,
                          Collaborators collaborators, QObject *parent = nullptr);
    ~QuickPasteItemActions() override;

    // The row's menu, owned by parent. Its entries run one turn of the event loop after they are
    // chosen, so the menu has closed before the panel changes. rowIndex is kept as the menu's
    // "rowIndex" property.
    QMenu *makeMenu(const ItemPtr &item, int rowIndex, QWidget *parent);

    // What an entry holds from the moment its menu was built.
    struct Captured {
        std::optional<QString> text; // the item's text, for the transforms
        std::optional<QUrl> url;     // for "Open in Browser"
    };
    static Captured capture(const Item &item);

    // Runs one entry at once.
    void run(QuickPasteMenuEntry::Kind kind, const ItemPtr &item, const Captured &captured);

    // "Kestrova_Image_<seconds>.png".
    static QString proposedImageFileName(qint64 unixSeconds);
    // Writes the image in data (any format the image readers know) as PNG to path, replacing the
    // file only once the whole image is written. False when it does not decode or cannot be written.
    static bool writePNG(const QByteArray &data, const QString &path);

private:
    void appendToPreviousText(const ItemPtr &item);
    void saveAsPNG(const ItemPtr &item);
    void extractText(const ItemPtr &item);
    void deleteFromAll(const ItemPtr &item);
    void closeClearingSearch();

    QuickPasteHUDState &m_state;
    ModelContext &m_context;
    ClipboardDeletionUndo &m_deletionUndo;
    MonotonicClock &m_clock;
    Collaborators m_collaborators;
};
