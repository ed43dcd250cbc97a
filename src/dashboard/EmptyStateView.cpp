/*
 * Shows an illustration, two wrapped texts and an optional button in a centred column, and fades
 * the whole view in and out. setInputs() has emptyStateContent() choose the wording, and refresh()
 * puts it into the widgets. Text heights depend on the column's width, so fitText() runs after
 * each new text and each resize. setShownAnimated() works apart from the content and creates its
 * opacity effect and animation on first use.
 */
#include "dashboard/EmptyStateView.h"

#include "ui/DashboardToolbarButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"
#include "ui/TintedGlyph.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int fadeMilliseconds = 200;

// The folder glyph with the illustration gradient running from its top edge to its bottom edge.
class EmptyStateIllustration : public QWidget {
public:
    explicit EmptyStateIllustration(QWidget *parent = nullptr)
        : QWidget(parent) {
        setFixedSize(EmptyStateView::illustrationSize, EmptyStateView::illustrationSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const qreal ratio = devicePixelRatioF();
        QImage image =
            TintedGlyph::pixmap(QStringLiteral("FolderLibrary"), width(), Qt::white, ratio).toImage();
        // glyphBounds() reads each row as QRgb values, which needs this 32-bit format.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        {
            // Only the glyph's opaque pixels take the gradient, over the glyph's own bounds.
            QPainter fill(&image);
            // SourceIn keeps the gradient only where the image already has alpha, so soft glyph
            // edges stay soft.
            fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
            fill.fillRect(glyphBounds(image), emptyStateIllustrationGradient());
        }
        QPainter(this).drawImage(QPointF(0, 0), image);
    }

private:
    // The rows the glyph occupies, in device-independent pixels, so the gradient spans the shape
    // rather than the empty square around it.
    static QRectF glyphBounds(const QImage &image) {
        // These start values mean that no row was found; if they survive the scan, bottom is less
        // than top and the full image is returned. With ratio 2 and glyph rows 20 to 107, the
        // result starts at 10 and is 88 / 2 = 44 high.
        int top = image.height();
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) != 0) {
                    top = std::min(top, y);
                    bottom = y;
                    break;
                }
            }
        }
        const qreal ratio = image.devicePixelRatio();
        if (bottom < top)
            return QRectF(0, 0, image.width() / ratio, image.height() / ratio);
        return QRectF(0, top / ratio, image.width() / ratio, (bottom - top + 1) / ratio);
    }
};

} // namespace

// The widgets are created without a parent; adding them to the layouts gives them one, and with it
// an owner.
EmptyStateView::EmptyStateView(std::function<void()> onBrowseHistory, QWidget *parent)
    : QWidget(parent)
    , m_onBrowseHistory(std::move(onBrowseHistory))
    , m_title(new ThemedLabel(QString(), ThemePalette::primaryText(), 16, QFont::Medium))
    , m_message(new ThemedLabel(QString(), ThemePalette::primaryText().withOpacity(0.75), 14, QFont::Medium))
    , m_button(new DashboardToolbarButton(QStringLiteral("Go to All"),
                                          DashboardToolbarButtonStyle::standard(12, false, false))) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto *column = new QWidget;
    m_column = column;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    stack->addWidget(new EmptyStateIllustration, 0, Qt::AlignHCenter);

    auto *text = new QWidget;
    auto *lines = new QVBoxLayout(text);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    for (ThemedLabel *label : {m_title, m_message}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        lines->addWidget(label);
    }
    stack->addWidget(text);

    QFont buttonFont = m_button->font();
    buttonFont.setPixelSize(14);
    buttonFont.setWeight(QFont::Medium);
    m_button->setFont(buttonFont);
    m_button->setToolTip(QString());
    m_button->setAccessibleDescription(
        QStringLiteral("Show your clipboard history to choose items for this collection."));
    m_button->setObjectName(QStringLiteral("empty-collection-browse-history"));
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_onBrowseHistory)
            m_onBrowseHistory();
    });
    stack->addWidget(m_button, 0, Qt::AlignHCenter);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // Comes last because refresh() reaches fitText(), which reads m_column. The content is still
    // empty here, so the button starts hidden.
    refresh();
}

// Subtracts the outer layout's two margins of 24: a view 300 wide gives a column of 252, one 500
// wide is capped at 360, and one under 48 gives 0. The width is set first because fitText()
// measures against it.
void EmptyStateView::resizeEvent(QResizeEvent *event) {
    // A fixed width lets the wrapped lines take the height they need at that width.
    m_column->setFixedWidth(std::max(0, std::min(maximumContentWidth, width() - 2 * 24)));
    fitText();
    QWidget::resizeEvent(event);
}

// heightForWidth() can return -1 when a widget has no such height, and the lower bound of 0 keeps
// that out of setFixedHeight().
void EmptyStateView::fitText() {
    // The lines wrap rather than being cut: each label is as tall as its text at the column's width.
    for (ThemedLabel *label : {m_title, m_message})
        label->setFixedHeight(std::max(0, label->heightForWidth(m_column->width())));
}

void EmptyStateView::setInputs(const QString &categoryName, const QString &searchText,
                               bool autoSaveClipboard) {
    m_content = emptyStateContent(categoryName, searchText, autoSaveClipboard);
    refresh();
}

QString EmptyStateView::titleText() const {
    return m_title->text();
}

QString EmptyStateView::messageText() const {
    return m_message->text();
}

void EmptyStateView::refresh() {
    m_title->setText(m_content.title);
    m_message->setText(m_content.message);
    // Title and message are read as one.
    m_title->setAccessibleName(m_content.title + QLatin1Char(' ') + m_content.message);
    m_button->setVisible(m_content.showsBrowseButton && m_onBrowseHistory);
    // New text may wrap to a different number of lines at an unchanged width, where no resize
    // would correct the heights.
    fitText();
}

void EmptyStateView::setShownAnimated(bool shown) {
    // isHidden() reflects the view's own flag, even while its parent is not shown. A view that is
    // fading out is not hidden yet, so a running fade must pass this test or it could not be
    // reversed.
    if (shown == !isHidden() && !(m_fade && m_fade->state() == QAbstractAnimation::Running))
        return;
    if (ThemeEnvironment::shared().reduceMotion()) {
        // Stopping early does not emit finished, so the handler below will not hide the view;
        // setVisible() settles that. Opacity returns to 1 so that no half-faded value remains.
        if (m_fade)
            m_fade->stop();
        if (m_opacity)
            m_opacity->setOpacity(1);
        setVisible(shown);
        return;
    }
    if (!m_opacity) {
        m_opacity = new QGraphicsOpacityEffect(this);
        m_opacity->setOpacity(1);
        setGraphicsEffect(m_opacity);
        m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
        m_fade->setDuration(fadeMilliseconds);
        // One handler serves both directions: a fade-out ends at exactly 0 and hides the view,
        // while a fade-in ends at 1 and leaves it shown.
        connect(m_fade, &QPropertyAnimation::finished, this, [this] {
            if (m_opacity->opacity() == 0)
                hide();
            // An idle effect would only cost a render pass per paint.
            m_opacity->setEnabled(false);
        });
    }
    m_fade->stop();
    m_opacity->setEnabled(true);
    // While it fades out the cards it makes way for are already there: clicks go to them.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // Read before show(), which would make isHidden() false. A hidden view starts from 0; one
    // caught at 0.4 while fading out goes from 0.4 back to 1 without a jump.
    const qreal from = isHidden() ? 0 : m_opacity->opacity();
    m_fade->setStartValue(from);
    m_fade->setEndValue(shown ? 1.0 : 0.0);
    if (shown)
        show();
    m_fade->start();
}
