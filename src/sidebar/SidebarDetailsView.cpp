/*
 * Builds the details pane of one item and keeps it in step with that item. The constructor stacks
 * header, scrolling column and copy bar, connects to the context's signals and then starts text
 * recognition. Changes to the item are gathered into one deferred refreshFromItem(), which updates
 * pin and note and rebuilds the preview only if its identity changed. Notes travel through the
 * shared drafts, recognition results through onChanged, and both kinds of copy end in
 * finishCopy(). A text document built on a worker belongs to the pane and must be detached from
 * its view before release.
 */
#include "sidebar/SidebarDetailsView.h"

#include "capture/PasteboardWriter.h"
#include "capture/SocialPreviewService.h"
#include "cards/CardPreviewImage.h"
#include "cards/StablePreviewImage.h"
#include "model/PersistenceLog.h"
#include "model/StorageBudgetManager.h"
#include "platform/store/ModelContext.h"
#include "sidebar/AppIconCache.h"
#include "sidebar/DetailsCircleButton.h"
#include "sidebar/DetailsCopyAction.h"
#include "sidebar/DetailsNoteDrafts.h"
#include "sidebar/DetailsNoteEditor.h"
#include "sidebar/DetailsPaletteLabel.h"
#include "sidebar/DetailsPresentation.h"
#include "sidebar/DetailsPreviewBox.h"
#include "sidebar/DetailsSchemeTextColors.h"
#include "sidebar/DetailsTextDocumentLoader.h"
#include "sidebar/NativeGroupedSection.h"
#include "sidebar/ShimmeringLinkText.h"
#include "sidebar/SidebarDetailsSurfaceStyle.h"
#include "sidebar/SidebarDivider.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/HexColor.h"
#include "ui/ItemDateText.h"
#include "ui/MonospaceFace.h"
#include "ui/PinToggleAnimation.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Asked for at each paint and not stored, so a changed scheme shows with the next repaint.
ColorScheme schemeOf(const QWidget *widget) {
    return ThemeEnvironment::shared().colorScheme(widget);
}

// The whole image, not the stored thumbnail: the pane is larger than a card. The key is the one
// the cards use for these bytes, so a picture decoded for either serves both when detailed enough.
QString fullImageKey(const Item &item) {
    // Byte count and digest are part of the key, so new image bytes under the same item id do not
    // find the old picture. A missing count becomes 0 and a missing digest an empty string.
    return QStringLiteral("%1/image/%2/%3")
        .arg(item.id().toString(QUuid::WithoutBraces))
        .arg(item.imageDataByteCount().value_or(0))
        .arg(item.imageDigest().value_or(QString()));
}

QLabel *caption(const QString &text) {
    auto *label = new DetailsPaletteLabel(text, ThemePalette::secondaryText(), 12, QFont::DemiBold);
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

DashboardToolbarButton *toolbarButton(const QString &text) {
    return new DashboardToolbarButton(text, DashboardToolbarButtonStyle::standard(12, false, false));
}

} // namespace

SidebarDetailsView::SidebarDetailsView(ItemPtr item, Services services, Callbacks callbacks, int panelWidth,
                                       QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_services(std::move(services))
    , m_callbacks(std::move(callbacks))
    , m_panelWidth(panelWidth) {
    // These three are filled in before anything is built, so the code below calls them without a
    // test. requestLinkPreview and icons may stay empty and are tested where they are used.
    if (!m_services.scheduleCleanup)
        m_services.scheduleCleanup = [](ModelContext &) {};
    if (!m_services.openUrl)
        m_services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    if (!m_services.announce) {
        m_services.announce = [this](const QString &text) {
            // Qt 6.4 has no announcement event: an alert carrying the text as description.
            setAccessibleDescription(text);
            QAccessibleEvent alert(this, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        };
    }
    setFixedWidth(panelWidth);
    // Lets the pane itself hold the focus, so Escape reaches keyPressEvent() even when no field
    // inside has it.
    setFocusPolicy(Qt::StrongFocus);

    // The lambda below keeps this raw pointer, so the context must be set and must outlive the
    // pane.
    ModelContext *context = m_services.context;
    m_recognition = std::make_unique<DetailsTextRecognition>(m_services.recognize, [this, context] {
        if (auto error = context->save()) {
            PersistenceLog::logFailure(*error, "save", __FILE__, "processOCR", __LINE__);
            return false;
        }
        // Reached only after a successful save; a failed one has been logged and returned above.
        m_services.scheduleCleanup(*context);
        return true;
    });
    m_recognition->onChanged = [this] { showRecognition(); };

    // The pixel size is read from the image header only, once per pane.
    m_dimensions = DetailsPresentation::imageDimensionsText(*m_item);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    auto *divider = new SidebarDivider;
    auto *dividerBox = new QWidget;
    auto *dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(0, 8, 0, 8);
    dividerLayout->addWidget(divider);
    layout->addWidget(dividerBox);
    // The stretch gives spare height to the column, while header and copy bar keep their own.
    layout->addWidget(buildColumn(), 1);
    layout->addWidget(buildCopyBar());

    // A note from sync, a picture the link preview stored, a pin changed elsewhere, and a save
    // that failed and was rolled back all show here without the pane being made again.
    connect(context, &ModelContext::objectDidChange, this, [this](PersistentModel *object) {
        if (object == m_item.get())
            scheduleRefresh();
    });
    // A rollback names no object, so the pane refreshes without knowing whether its item was
    // touched.
    connect(context, &ModelContext::didRollback, this, &SidebarDetailsView::scheduleRefresh);

    // Requested after the change signal is connected, so a picture stored straight away still
    // leads to a refresh.
    if (m_services.requestLinkPreview)
        m_services.requestLinkPreview(m_item);
    // Comes last because process() can report through onChanged before it returns, and
    // showRecognition() then needs the rows layout that buildColumn() made.
    m_recognition->process(m_item, false);
}

void SidebarDetailsView::scheduleRefresh() {
    // However many fields change before the event loop runs again, one refresh serves them all.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // A change arrives field by field: the pane reads them all once they are in place.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change made during it can schedule the next one. The
        // timer has the pane as its context object and does not fire once the pane is gone.
        m_refreshScheduled = false;
        refreshFromItem();
    });
}

SidebarDetailsView::~SidebarDetailsView() {
    m_recognition->cancel();
    // Only a document taken from the loader needs this; one the view made itself goes with the
    // view. The view has to let go first, since release() deletes the document on a worker thread
    // while the view is still alive here.
    if (m_textPreview && m_loadedDocument) {
        QTextDocument *document = m_loadedDocument;
        m_textPreview->setDocument(nullptr);
        DetailsTextDocumentLoader::release(document);
    }
}

void SidebarDetailsView::paintEvent(QPaintEvent *) {
    // The pane lies on the dashboard's rounded surface: its corners show the dimmed window.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(SidebarDetailsSurfaceStyle::shape(QRectF(rect())),
                     ThemePalette::windowBackground().resolved(schemeOf(this)));
}

QWidget *SidebarDetailsView::buildHeader() {
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 0);
    row->setSpacing(10);
    row->addWidget(new DetailsPaletteLabel(QStringLiteral("Item Details"), ThemePalette::primaryText(), 16,
                                           QFont::Normal));
    row->addStretch(1);
    m_pinButton =
        new DetailsCircleButton(m_item->isPinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin"), 16);
    // Starts from the item's present state, so opening the pane on a pinned item is not a toggle.
    m_pinLook = new PinToggleAnimation(m_item->isPinned(), m_pinButton);
    m_pinButton->setPinLook(m_pinLook);
    auto *remove = new DetailsCircleButton(QStringLiteral("Delete"), 16);
    auto *close = new DetailsCircleButton(QStringLiteral("Xmark"), 11);
    remove->setToolTip(QStringLiteral("Delete item"));
    remove->setAccessibleName(QStringLiteral("Delete item"));
    close->setToolTip(QStringLiteral("Close details"));
    close->setAccessibleName(QStringLiteral("Close details"));
    connect(m_pinButton, &QAbstractButton::clicked, this, &SidebarDetailsView::togglePin);
    connect(remove, &QAbstractButton::clicked, this, &SidebarDetailsView::deleteItem);
    connect(close, &QAbstractButton::clicked, this, &SidebarDetailsView::closeDetails);
    row->addWidget(m_pinButton);
    row->addWidget(remove);
    row->addWidget(close);
    // At this point there is no column, preview or note editor yet, so the call sets only the
    // pin's glyph, tooltip and accessible name. That is why refreshFromItem() and refreshPreview()
    // test those members for null.
    refreshFromItem();
    return header;
}

QWidget *SidebarDetailsView::buildColumn() {
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With both bars off the column keeps the full width; the wheel still scrolls it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);
    // The scroll area sizes the column by its height for the width, which can fall short of what
    // its rows need; the column never gets less than that and scrolls instead.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    // Kept for refreshPreview(), which later swaps the preview within this layout.
    m_column = column;
    column->addWidget(buildPreview(), 0, Qt::AlignHCenter);
    column->addWidget(buildMetadata());
    // The item's text is dereferenced for the section, so linkURL() must give a URL only for items
    // that have text content.
    if (const auto url = DetailsPresentation::linkURL(*m_item))
        column->addWidget(m_linkSection = buildLinkSection(*url, *m_item->textContent()));
    // The same test as in DetailsTextRecognition::process(). For other items m_recognitionRows
    // stays null, and showRecognition() returns at once.
    if (m_item->contentTypeInAnyCase() == StorageContentType::image)
        column->addWidget(buildRecognitionSection());
    column->addWidget(buildNotesSection());
    // Takes up the height left over in a tall pane, so the sections stay together at the top.
    column->addStretch(1);
    scroll->setWidget(card);

    // The column card: panel background, rounded, outlined, inset 8 at the sides.
    class Card : public QWidget {
    public:
        void paintEvent(QPaintEvent *) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const ColorScheme scheme = schemeOf(this);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            painter.fillPath(shape, ThemePalette::panelBackground().resolved(scheme));
            painter.setPen(QPen(ThemePalette::surfaceOutline().resolved(scheme), 1));
            painter.drawPath(shape);
        }
    };
    auto *outer = new QWidget;
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(8, 0, 8, 0);
    auto *frame = new Card;
    auto *frameLayout = new QVBoxLayout(frame);
    // One pixel of margin keeps the scroll area off the outline that the card paints along its
    // edge.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(scroll);
    // The scroll area, its viewport and the column must all leave their background unpainted, or
    // they would cover the card's fill. QScrollArea::setWidget() switches the fill on for the
    // widget it is given, so the column's has to be switched off after that call.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    card->setAutoFillBackground(false);
    outerLayout->addWidget(frame);
    return outer;
}

QWidget *SidebarDetailsView::buildPreview() {
    // A panel 356 wide gives a box of 300 by 180. The height is three fifths of the width, rounded
    // down.
    const int width = m_panelWidth - 56;
    const QSize box(width, int(width * 3.0 / 5.0));
    auto *preview = new DetailsPreviewBox(nullptr);
    preview->setFixedSize(box);
    m_preview = preview;
    const DetailsPresentation::Preview kind = DetailsPresentation::preview(*m_item);
    // refreshPreview() composes the same string and compares it with this one. The two must stay
    // alike: if they differed for an unchanged item, each refresh would throw the preview away and
    // build it again.
    m_previewIdentity = QString::number(int(kind));
    if (kind == DetailsPresentation::Preview::LinkPicture)
        m_previewIdentity += StablePreviewImage::key(*m_item, StablePreviewImage::Source::socialPreview);
    switch (kind) {
    case DetailsPresentation::Preview::ColorSwatch: {
        const QString text = *m_item->textContent();
        preview->setSwatch(colorFromHex(text), DetailsPresentation::swatchText(text));
        break;
    }
    case DetailsPresentation::Preview::LinkPicture: {
        const ItemPtr item = m_item;
        preview->showPicture(*m_services.images,
                             StablePreviewImage::key(*item, StablePreviewImage::Source::socialPreview),
                             item->deferredSocialPreviewImageData(), DetailsPreviewBox::Fit::Fill);
        break;
    }
    case DetailsPresentation::Preview::Image: {
        const ItemPtr item = m_item;
        preview->showPicture(*m_services.images, fullImageKey(*item), item->deferredImageData(),
                             DetailsPreviewBox::Fit::Fit);
        break;
    }
    case DetailsPresentation::Preview::Text: {
        // A read-only plain-text view lays out only what is shown, so megabytes open at once.
        m_textPreview = new QPlainTextEdit(preview);
        m_textPreview->setReadOnly(true);
        m_textPreview->setFrameShape(QFrame::NoFrame);
        // setReadOnly() sets these flags itself and leaves out selection by keyboard, so they are
        // given after it.
        m_textPreview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont font = m_item->contentTypeInAnyCase() == StorageContentType::code ? MonospaceFace::font(13)
                                                                                : m_textPreview->font();
        font.setPixelSize(13);
        m_textPreview->setFont(font);
        constexpr qreal margin = 12;
        const QString text = *m_item->textContent();
        // The loader gets the same font and margin as the view, so the first page and the full
        // document are laid out alike and the text does not jump when one replaces the other.
        m_textPreview->document()->setDocumentMargin(margin);
        if (DetailsTextDocumentLoader::loadsOffThread(text)) {
            // Megabytes are split into blocks on a worker; the pane opens at once with the first
            // page and the whole text takes its place when its document is ready.
            m_textPreview->setPlainText(DetailsTextDocumentLoader::firstPage(text));
            // The text view is the receiver, not the pane. If refreshPreview() deletes the view
            // while the document is still being made, the callback never runs, so an old text
            // cannot arrive in a newer preview.
            DetailsTextDocumentLoader::load(
                text, font, margin, m_textPreview,
                [this](QTextDocument *document) { takeLoadedDocument(document); });
        } else {
            m_textPreview->setPlainText(text);
        }
        // One pixel in on every side: in a box of 300 by 180 the view takes 298 by 178 at (1, 1).
        m_textPreview->setGeometry(QRect(QPoint(1, 1), box - QSize(2, 2)));
        new DetailsSchemeTextColors(m_textPreview);
        m_textPreview->viewport()->setAutoFillBackground(false);
        // Keys go to the view while it has the focus; the filter lets the pane see Escape first.
        m_textPreview->installEventFilter(this);
        break;
    }
    case DetailsPresentation::Preview::Empty:
        break;
    }
    return preview;
}

bool SidebarDetailsView::isPreviewPicturePending() const {
    // buildPreview() stores a DetailsPreviewBox in m_preview, so the cast holds. It must have run
    // before this is called, as there is no test for null.
    return static_cast<const DetailsPreviewBox *>(m_preview)->isPicturePending();
}

QImage SidebarDetailsView::previewPicture() const {
    return static_cast<const DetailsPreviewBox *>(m_preview)->image();
}

void SidebarDetailsView::takeLoadedDocument(QTextDocument *document) {
    // The first page is the start of the whole text: what the reader scrolled to or selected
    // there stays where it is.
    const QTextCursor shown = m_textPreview->textCursor();
    // Both ends are kept because a selection made backwards has its caret before its anchor. Each
    // is a valid position in the whole text too, since the first page is its beginning.
    const int anchor = shown.anchor();
    const int position = shown.position();
    const int scroll = m_textPreview->verticalScrollBar()->value();
    // The document has no parent, and setDocument() does not take ownership. This member is what
    // the destructor and refreshPreview() use to release it.
    m_loadedDocument = document;
    m_textPreview->setDocument(document);
    QTextCursor cursor(document);
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    m_textPreview->setTextCursor(cursor);
    // Restored last: setting the cursor may scroll the view to the caret, which can lie far from
    // what the reader was looking at.
    m_textPreview->verticalScrollBar()->setValue(scroll);
}

QWidget *SidebarDetailsView::buildMetadata() {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // Adds one titled entry to the layout above, with the icon to the left of the value if there
    // is one. It captures that layout by reference and is used only within this method.
    auto row = [&](const QString &title, const QString &value, std::optional<QIcon> icon = std::nullopt) {
        auto *entry = new QWidget;
        // A column taller than the pane scrolls; squeezed, the values would be cut at the bottom.
        entry->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *entryLayout = new QVBoxLayout(entry);
        entryLayout->setContentsMargins(0, 0, 0, 0);
        entryLayout->setSpacing(8);
        entryLayout->addWidget(
            new DetailsPaletteLabel(title, ThemePalette::secondaryText(), 11, QFont::DemiBold));
        auto *valueLabel = new DetailsPaletteLabel(value, ThemePalette::primaryText(), 14, QFont::Normal);
        // One line each (a date, a name, a size): a wrapping label would be squeezed by the scroll area.
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (icon) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *iconLabel = new QLabel;
            iconLabel->setPixmap(icon->pixmap(20, 20));
            iconLabel->setFixedSize(20, 20);
            line->addWidget(iconLabel);
            line->addWidget(valueLabel, 1);
            entryLayout->addLayout(line);
        } else {
            entryLayout->addWidget(valueLabel);
        }
        layout->addWidget(entry);
    };
    row(QStringLiteral("CREATED"), formattedItemDate(m_item->timestamp()));
    // "Unknown" stands in for a missing source, both as the text shown and as the name the icon is
    // looked up by.
    const QString source = m_item->sourceApp().value_or(QStringLiteral("Unknown"));
    row(QStringLiteral("SOURCE"), source, m_services.icons ? m_services.icons->icon(source) : std::nullopt);
    // Worked out once in the constructor, before the column is built; without a value the row is
    // left out.
    if (m_dimensions)
        row(QStringLiteral("DIMENSIONS"), *m_dimensions);
    row(QStringLiteral("DETAILS"), m_item->displaySize());
    return box;
}

QWidget *SidebarDetailsView::buildLinkSection(const QUrl &url, const QString &text) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(caption(QStringLiteral("Link")));
    auto *section = new NativeGroupedSection;
    auto *button = new PressFeedbackButton;
    PointingCursorModifier::apply(button);
    // The text is drawn by a child widget, so the button needs its name set to be announced as
    // this link.
    button->setAccessibleName(text);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(12, 10, 12, 10);
    auto *link = new ShimmeringLinkText(text);
    QFont f = link->font();
    f.setPixelSize(13);
    link->setFont(f);
    // The whole row is one button. Its children let mouse events through, so a press on the text
    // or the glyph counts as a press on the button.
    link->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(link, 1);
    class LinkGlyph : public QWidget {
    public:
        LinkGlyph() {
            setFixedSize(16, 16);
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        void paintEvent(QPaintEvent *) override {
            QPainter painter(this);
            TintedGlyph::paint(painter, rect(), QStringLiteral("LinkCircle"),
                               ThemePalette::secondaryText().resolved(schemeOf(this)));
        }
    };
    row->addWidget(new LinkGlyph);
    button->setMinimumHeight(38);
    // The URL is captured by value, because the reference passed in need not outlive this call.
    connect(button, &QAbstractButton::clicked, this, [this, url] { m_services.openUrl(url); });
    section->addRow(button);
    layout->addWidget(section);
    return box;
}

QWidget *SidebarDetailsView::buildRecognitionSection() {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(caption(QStringLiteral("Extracted Text (OCR)")));
    auto *section = new NativeGroupedSection;
    // The section starts empty. Its rows come from showRecognition(), which needs only this layout
    // to replace them for each new state.
    m_recognitionRows = section->rowsLayout();
    layout->addWidget(section);
    return box;
}

void SidebarDetailsView::showRecognition() {
    // process() reports a change for items that are not images too, and those have no section to
    // fill.
    if (!m_recognitionRows)
        return;
    // takeAt() hands over the layout item, which is deleted here, but its widget is a separate
    // object. The widget goes by deleteLater() because this can run inside the click of "Scan
    // again", whose button sits in one of these rows and must survive until its signal has
    // returned.
    while (QLayoutItem *old = m_recognitionRows->takeAt(0)) {
        if (old->widget())
            old->widget()->deleteLater();
        delete old;
    }
    // Returns the wrapper together with its layout, so that a caller can add more below the
    // content, as the failure case does with its button.
    auto padded = [](QWidget *content) {
        auto *wrap = new QWidget;
        auto *l = new QVBoxLayout(wrap);
        l->setContentsMargins(12, 12, 12, 12);
        l->setSpacing(8);
        l->addWidget(content);
        return std::make_pair(wrap, l);
    };
    switch (m_recognition->state()) {
    case DetailsTextRecognition::State::Hidden:
        break;
    case DetailsTextRecognition::State::Scanning: {
        auto *row = new QWidget;
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(12, 12, 12, 12);
        l->setSpacing(8);
        auto *progress = new QProgressBar;
        // An empty range makes the bar a busy indicator, as a scan reports no progress.
        progress->setRange(0, 0);
        progress->setFixedSize(16, 16);
        progress->setTextVisible(false);
        l->addWidget(progress);
        l->addWidget(new DetailsPaletteLabel(QStringLiteral("Scanning image..."),
                                             ThemePalette::secondaryText(), 13, QFont::Normal),
                     1);
        m_recognitionRows->addWidget(row);
        break;
    }
    case DetailsTextRecognition::State::Text: {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        auto *text =
            new DetailsPaletteLabel(m_recognition->text(), ThemePalette::primaryText(), 13, QFont::Normal);
        text->setFont(mono);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Selectable text can take the keyboard focus, so Escape has to be caught here as well.
        text->installEventFilter(this);
        m_recognitionRows->addWidget(padded(text).first);
        auto *divider = new QWidget;
        divider->setFixedHeight(1);
        class Line : public QWidget {
        public:
            void paintEvent(QPaintEvent *) override {
                QPainter p(this);
                // Starts 12 pixels in, level with the padded text above, and runs to the right
                // edge.
                p.fillRect(rect().adjusted(12, 0, 0, 0), ThemePalette::border().resolved(schemeOf(this)));
            }
        };
        auto *line = new Line;
        line->setFixedHeight(1);
        delete divider;
        m_recognitionRows->addWidget(line);
        auto *copy = new PressFeedbackButton;
        PointingCursorModifier::apply(copy);
        copy->setAccessibleName(QStringLiteral("Copy Text"));
        auto *row = new QHBoxLayout(copy);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(6);
        class CopyGlyph : public QWidget {
        public:
            CopyGlyph() { setFixedSize(14, 14); }
            void paintEvent(QPaintEvent *) override {
                QPainter p(this);
                TintedGlyph::paint(p, rect(), QStringLiteral("DocOnDoc"),
                                   ThemePalette::accent().resolved(schemeOf(this)));
            }
        };
        row->addWidget(new CopyGlyph);
        auto *label =
            new DetailsPaletteLabel(QStringLiteral("Copy Text"), ThemePalette::accent(), 13, QFont::Normal);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
        copy->setMinimumHeight(36);
        connect(copy, &QAbstractButton::clicked, this, &SidebarDetailsView::copyExtractedText);
        m_recognitionRows->addWidget(copy);
        break;
    }
    case DetailsTextRecognition::State::NoText:
        m_recognitionRows->addWidget(
            padded(new DetailsPaletteLabel(QStringLiteral("No text found in this image."),
                                           ThemePalette::secondaryText(), 13, QFont::Normal))
                .first);
        break;
    case DetailsTextRecognition::State::Failure: {
        // Dereferencing is allowed here: state() answers Failure only while a failure is held.
        auto *message =
            new DetailsPaletteLabel(DetailsTextRecognition::failureMessage(*m_recognition->failure()),
                                    ThemePalette::primaryText(), 13, QFont::Normal);
        message->setWordWrap(true);
        auto [wrap, l] = padded(message);
        auto *again = toolbarButton(QStringLiteral("Scan again"));
        // Forced, so text stored in the item since then does not stand in for a new scan.
        // process() then calls showRecognition(), which replaces this row.
        connect(again, &QAbstractButton::clicked, this, [this] { m_recognition->process(m_item, true); });
        l->addWidget(again, 0, Qt::AlignLeft);
        m_recognitionRows->addWidget(wrap);
        break;
    }
    }
}

QWidget *SidebarDetailsView::buildNotesSection() {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(caption(QStringLiteral("Notes")));
    auto *section = new NativeGroupedSection;
    auto *field = new QWidget;
    auto *fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(8, 4, 8, 4);
    m_noteEditor = new DetailsNoteEditor(field);
    m_noteEditor->setFixedHeight(80);
    QFont f = m_noteEditor->font();
    f.setPixelSize(13);
    m_noteEditor->setFont(f);
    m_noteEditor->document()->setDocumentMargin(4);
    new DetailsSchemeTextColors(m_noteEditor);
    m_noteEditor->viewport()->setAutoFillBackground(false);
    // Read through the drafts and not from the item, so that a text still unsaved is what the
    // editor opens with.
    m_noteEditor->setTextFromModel(m_services.noteDrafts->text(*m_item));
    // Otherwise the first undo could take away the note just loaded.
    m_noteEditor->document()->clearUndoRedoStacks();
    m_noteEditor->installEventFilter(this);
    fieldLayout->addWidget(m_noteEditor);
    m_notePlaceholder = new DetailsPaletteLabel(QStringLiteral("Add a note..."),
                                                ThemePalette::secondaryText(), 13, QFont::Normal, field);
    // The placeholder lies over the editor as a plain child of the field, outside its layout,
    // which is why it is moved and sized by hand. Letting the mouse through makes a click on it
    // land in the editor.
    m_notePlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_notePlaceholder->move(12 + 1, 10);
    m_notePlaceholder->adjustSize();
    section->addRow(field);
    layout->addWidget(section);

    m_noteCaption = new DetailsPaletteLabel(QStringLiteral("Notes save automatically."),
                                            ThemePalette::secondaryText(), 11, QFont::Normal);
    layout->addWidget(m_noteCaption);
    // Caption and banner take turns: showNoteState() shows the banner while the note is unsaved
    // and the caption otherwise.
    m_noteBanner = new QWidget;
    auto *banner = new QVBoxLayout(m_noteBanner);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(8);
    auto *message = new DetailsPaletteLabel(
        QStringLiteral("Couldn't save this note. Try again before quitting Kestrova."),
        ThemePalette::primaryText(), 12, QFont::Normal);
    message->setWordWrap(true);
    banner->addWidget(message);
    auto *again = toolbarButton(QStringLiteral("Try again"));
    again->setAccessibleName(QStringLiteral("Try saving the note again"));
    // Tries the text held by the drafts again, through the same saveNote() that an edit uses, so
    // success hides the banner and schedules the cleanup in the usual way.
    connect(again, &QAbstractButton::clicked, this,
            [this] { saveNote(m_services.noteDrafts->text(*m_item)); });
    banner->addWidget(again, 0, Qt::AlignLeft);
    layout->addWidget(m_noteBanner);

    // Connected once the stored text is in place, so filling the editor cannot start a save.
    connect(m_noteEditor, &DetailsNoteEditor::userEdited, this, &SidebarDetailsView::saveNote);
    showNoteState();
    return box;
}

bool SidebarDetailsView::showsNoteFailure() const {
    // isHidden() tells whether the banner itself was hidden. isVisible() would also be false while
    // the pane is not yet on screen, and a failure would go unreported.
    return m_noteBanner && !m_noteBanner->isHidden();
}

void SidebarDetailsView::showNoteState() {
    const bool unsaved = m_services.noteDrafts->hasUnsavedNote(*m_item);
    m_noteBanner->setVisible(unsaved);
    m_noteCaption->setVisible(!unsaved);
    m_notePlaceholder->setVisible(m_services.noteDrafts->text(*m_item).isEmpty());
}

// The save step that saveNote() hands to the drafts' commit(). It saves the whole context, so
// other pending changes are written along with the note, and one of them failing makes this return
// false.
bool SidebarDetailsView::persistNoteEdit() {
    ModelContext &context = *m_services.context;
    if (auto error = context.save()) {
        PersistenceLog::logFailure(*error, "save", __FILE__, "saveNote", __LINE__);
        return false;
    }
    return true;
}

void SidebarDetailsView::saveNote(const QString &text) {
    // Read before commit(), which can change the answer. Only the step from saved to unsaved is
    // announced: if typing "a" fails, that is spoken, but a failure on the following "b" finds the
    // note unsaved already and stays silent, with the banner still showing.
    const bool hadUnsaved = m_services.noteDrafts->hasUnsavedNote(*m_item);
    const bool ok = m_services.noteDrafts->commit(text, *m_item, [this] { return persistNoteEdit(); });
    if (ok) {
        m_services.scheduleCleanup(*m_services.context);
    } else if (!hadUnsaved) {
        m_services.announce(QStringLiteral("Couldn't save the note. Try again before quitting Kestrova."));
    }
    showNoteState();
}

void SidebarDetailsView::refreshPreview() {
    // There is nothing to replace while the pane is being built, and a deleted item's content is
    // not read again.
    if (!m_column || !m_preview || m_item->isDeleted())
        return;
    const DetailsPresentation::Preview kind = DetailsPresentation::preview(*m_item);
    QString identity = QString::number(int(kind));
    if (kind == DetailsPresentation::Preview::LinkPicture)
        identity += StablePreviewImage::key(*m_item, StablePreviewImage::Source::socialPreview);
    // An unchanged identity keeps the widget, so a toggled pin or an edited note does not cost the
    // reader the scroll position and selection in a long text.
    if (identity == m_previewIdentity)
        return;
    // The loaded document is detached and released before the view goes, as in the destructor.
    if (m_textPreview && m_loadedDocument) {
        QTextDocument *document = m_loadedDocument;
        m_textPreview->setDocument(nullptr);
        DetailsTextDocumentLoader::release(document);
    }
    // Both are cleared because buildPreview() sets m_textPreview only for text. After a change to
    // another kind they would otherwise point at a deleted view and a released document.
    m_textPreview = nullptr;
    m_loadedDocument = nullptr;
    // Remembered first, since buildPreview() overwrites m_preview and the stored identity.
    QWidget *old = m_preview;
    QWidget *fresh = buildPreview();
    // replaceWidget() puts the new box in the old one's place and returns the old layout item,
    // which the caller has to delete. The old widget is not part of that item and is deleted
    // separately.
    delete m_column->replaceWidget(old, fresh);
    delete old;
}

void SidebarDetailsView::refreshFromItem() {
    refreshPreview();
    const bool pinned = m_item->isPinned();
    // A toggle here or elsewhere changes the glyph as the card's badge changes.
    m_pinLook->setPinned(pinned, isVisible());
    m_pinButton->setGlyph(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    m_pinButton->setToolTip(pinned ? QStringLiteral("Unpin item") : QStringLiteral("Pin item"));
    m_pinButton->setAccessibleName(pinned ? QStringLiteral("Unpin item") : QStringLiteral("Pin item"));
    // Null while the header is being built; buildNotesSection() then loads the note itself.
    if (m_noteEditor) {
        // A note changed elsewhere replaces the text without a save; an unsaved text still wins.
        m_noteEditor->setTextFromModel(m_services.noteDrafts->text(*m_item));
        showNoteState();
    }
}

void SidebarDetailsView::togglePin() {
    m_item->setPinned(!m_item->isPinned());
    // Called directly, so the button follows the click without waiting for a deferred refresh.
    refreshFromItem();
}

void SidebarDetailsView::deleteItem() {
    // With this callback set, the deletion is left entirely to it: the pane neither closes itself
    // nor touches the context.
    if (m_callbacks.onDelete) {
        m_callbacks.onDelete();
        return;
    }
    closeDetails();
    m_services.context->remove(m_item);
}

void SidebarDetailsView::closeDetails() {
    // A scan still running then stores nothing either, because handle() drops its answer before
    // writing to the item.
    m_recognition->cancel();
    if (m_callbacks.onClose)
        m_callbacks.onClose();
}

QWidget *SidebarDetailsView::buildCopyBar() {
    auto *bar = new QWidget;
    auto *layout = new QVBoxLayout(bar);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SidebarDivider);
    auto *box = new QWidget;
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 0, 16, 16);
    boxLayout->setSpacing(8);
    auto *copy = toolbarButton(QStringLiteral("Copy to Clipboard"));
    copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    copy->setMinimumHeight(36);
    copy->setToolTip(QStringLiteral("Copy to Clipboard (Ctrl+C)"));
    copy->setAccessibleDescription(QStringLiteral("Ctrl+C copies this item when no text is selected."));
    connect(copy, &QAbstractButton::clicked, this, &SidebarDetailsView::copyItemToPasteboard);
    boxLayout->addWidget(copy);
    m_copyBanner = new QWidget;
    auto *banner = new QHBoxLayout(m_copyBanner);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(8);
    auto *message = new DetailsPaletteLabel(QStringLiteral("Couldn't copy to the clipboard."),
                                            ThemePalette::primaryText(), 12, QFont::Normal);
    message->setWordWrap(true);
    banner->addWidget(message, 1);
    auto *again = toolbarButton(QStringLiteral("Try again"));
    again->setAccessibleName(QStringLiteral("Try copying again"));
    connect(again, &QAbstractButton::clicked, this, &SidebarDetailsView::retryCopy);
    banner->addWidget(again);
    // Stays hidden until finishCopy() reports a failure.
    m_copyBanner->hide();
    boxLayout->addWidget(m_copyBanner);
    layout->addWidget(box);
    return bar;
}

void SidebarDetailsView::finishCopy(bool ok, CopyTarget target) {
    // Remembers what failed for retryCopy(), while any success clears it. Both kinds of copy share
    // this one banner, so copying the item successfully also removes a failure left by the
    // recognized text.
    m_failedCopy = ok ? std::nullopt : std::optional<CopyTarget>(target);
    m_copyBanner->setVisible(!ok);
    if (ok && m_callbacks.onCopyCompleted)
        m_callbacks.onCopyCompleted();
    if (!ok && m_callbacks.onCopyFailed)
        m_callbacks.onCopyFailed();
}

void SidebarDetailsView::copyItemToPasteboard() {
    finishCopy(DetailsCopyAction::copyItem(*m_item, *m_services.writer), CopyTarget::Item);
}

void SidebarDetailsView::copyExtractedText() {
    finishCopy(DetailsCopyAction::copyText(m_recognition->text(), *m_services.writer),
               CopyTarget::RecognizedText);
}

void SidebarDetailsView::retryCopy() {
    // An empty optional equals no target, so with no failure on record the whole item is copied.
    if (m_failedCopy == CopyTarget::RecognizedText)
        copyExtractedText();
    else
        copyItemToPasteboard();
}

std::function<void()> SidebarDetailsView::commandCopyAction() {
    // An empty function tells the caller that copying is not available now. Without an
    // isCurrentSelection callback the pane counts as the current selection.
    if (!isEnabled() || (m_callbacks.isCurrentSelection && !m_callbacks.isCurrentSelection()))
        return {};
    // The action may be kept longer than the pane; the guarded pointer turns it into a no-op then.
    return [pane = QPointer<SidebarDetailsView>(this)] {
        if (pane)
            pane->copyItemToPasteboard();
    };
}

bool SidebarDetailsView::eventFilter(QObject *watched, QEvent *event) {
    // Qt sends ShortcutOverride before the key press. Accepting it keeps a shortcut bound to
    // Escape from taking the key, so that it arrives here as an ordinary KeyPress. The pane closes
    // on that second event only, otherwise one press would close it twice.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (event->type() == QEvent::KeyPress) {
                if (m_callbacks.onCloseAtOnce)
                    m_callbacks.onCloseAtOnce();
                else
                    closeDetails();
            }
            event->accept();
            // Keeps Escape from the watched field; other keys, and Escape with a modifier, go on
            // to it as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarDetailsView::keyPressEvent(QKeyEvent *event) {
    // Serves the cases the filter does not see: focus on the pane itself, or a child without the
    // filter that passed the key up. onCloseAtOnce goes before closeDetails(), as it does in the
    // filter.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_callbacks.onCloseAtOnce)
            m_callbacks.onCloseAtOnce();
        else
            closeDetails();
        return;
    }
    QWidget::keyPressEvent(event);
}
