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
#include <map>
#include <memory>
#include <optional>

class ClipboardDeletionUndo;
class DelayedCall;
class ModelContext;
class OCRResult;
class QMenu;
class QProgressDialog;
class QWidget;
class QuickPasteHUDState;

// The actions menu of a Fast Paste row and what its entries do: paste or copy the item, paste it
// transformed, append it to the previous text item, open a link, save an image as PNG, paste the
// text read from an image, delete the item. Results show in the panel's banner. Main thread only;
// an image is read, decoded and written to its file on the images pool, and a save that takes a
// while shows a progress window meanwhile.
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
    // A save still under way this long after the file was chosen shows its progress window: a
    // quicker one ends before a window could be seen.
    static constexpr std::chrono::milliseconds saveProgressDelay{500};
    // A recognised text that takes longer is only put on the clipboard: by then the user may be
    // typing somewhere else.
    static constexpr std::chrono::seconds recognitionPasteWindow{10};

    static QString appendFailedMessage();
    static QString saveFailedMessage();
    static QString deleteFailedMessage();
    // The progress window's title, and its text while the file of this name is written.
    static QString saveProgressTitle();
    static QString saveProgressText(const QString &fileName);
    // That window, not yet shown.
    static std::unique_ptr<QProgressDialog> makeSaveProgressWindow(const QString &fileName);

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
    // Any thread. The PNG is compressed at the fastest level: the file carries the image elsewhere,
    // it does not archive it.
    static bool writePNG(const QByteArray &data, const QString &path);
    // Saves under way.
    int runningSaveCount() const { return int(m_saves.size()); }

private:
    // A save under way: the delayed showing of its progress window, then the window.
    struct RunningSave {
        QString fileName;
        std::shared_ptr<DelayedCall> showProgress;
        std::unique_ptr<QProgressDialog> progress;
    };

    void appendToPreviousText(const ItemPtr &item);
    void saveAsPNG(const ItemPtr &item);
    void showSaveProgress(quint64 save);
    void saveFinished(quint64 save, bool written);
    void extractText(const ItemPtr &item);
    void deleteFromAll(const ItemPtr &item);
    void closeClearingSearch();

    QuickPasteHUDState &m_state;
    ModelContext &m_context;
    ClipboardDeletionUndo &m_deletionUndo;
    MonotonicClock &m_clock;
    Collaborators m_collaborators;
    std::map<quint64, RunningSave> m_saves;
    quint64 m_nextSave = 1;
};
