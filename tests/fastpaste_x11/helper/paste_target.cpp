// A stand-in for the application a paste goes to: a window with one text field that has the
// focus. Once the window is active it reports "ready <window id> <process id>"; every text that
// arrives in the field is reported as "received <text>" and the field is emptied for the next one;
// every key pressed in it with Ctrl, Alt or Super held is reported as "key <keys>" (as in
// "key Ctrl+Shift+V"). Ctrl+V also pastes a picture, as a picture editor would: the clipboard's
// image/png, when it has one, is reported as "image <width> <height> <MD5 of its pixels>".
// Lines on its standard input: "activate" asks for the front again, "close" destroys the window
// while the process lives on. It ends when its standard input closes.
// With --no-pid its window does not name its process (no _NET_WM_PID), as many X clients and every
// client of another host do not.
//
//   paste_target [--title TEXT] [--no-pid]

#include <QApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Takes _NET_WM_PID off the window before it is shown: Qt sets it as it makes the native window.
bool removeProcessName(QWidget *window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t *connection = x11->connection();
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!atom)
        return false;
    const xcb_void_cookie_t deleted =
        xcb_delete_property_checked(connection, xcb_window_t(window->winId()), atom->atom);
    std::free(atom);
    xcb_generic_error_t *error = xcb_request_check(connection, deleted);
    std::free(error);
    return error == nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

// The clipboard's image/png, taken whole (piece by piece when large) on a connection of its own,
// as a program that pastes pictures does; each answer or piece may take up to 30 s. Nothing when
// the clipboard has none.
std::optional<QByteArray> pastedPng() {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t png = internAtom(c, "image/png");
    const xcb_atom_t property = internAtom(c, "PASTED_PICTURE");
    const xcb_atom_t incr = internAtom(c, "INCR");
    xcb_convert_selection(c, window, internAtom(c, "CLIPBOARD"), png, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const auto next = [&](auto accept) -> xcb_generic_event_t * {
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < due && !xcb_connection_has_error(c)) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                if (accept(event))
                    return event;
                std::free(event);
                continue;
            }
            pollfd fds[1] = {{xcb_get_file_descriptor(c), POLLIN, 0}};
            ::poll(fds, 1, 100);
        }
        return nullptr;
    };
    const auto take = [&](xcb_atom_t *type) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 26), nullptr);
        if (type)
            *type = reply ? reply->type : xcb_atom_t(XCB_NONE);
        QByteArray bytes = reply ? QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                              xcb_get_property_value_length(reply))
                                 : QByteArray();
        std::free(reply);
        xcb_flush(c);
        return bytes;
    };
    std::optional<QByteArray> result;
    xcb_generic_event_t *answer = next([&](xcb_generic_event_t *e) {
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(e);
        return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->target == png;
    });
    if (answer && reinterpret_cast<xcb_selection_notify_event_t *>(answer)->property != XCB_NONE) {
        xcb_atom_t type = XCB_NONE;
        QByteArray bytes = take(&type); // taking the announcement asks for the first piece
        if (type == incr) {
            bytes.clear();
            for (;;) {
                xcb_generic_event_t *piece = next([&](xcb_generic_event_t *e) {
                    const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
                    return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == property &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                });
                if (!piece)
                    break;
                std::free(piece);
                const QByteArray part = take(nullptr);
                if (part.isEmpty()) {
                    result = bytes;
                    break;
                }
                bytes += part;
            }
        } else {
            result = bytes;
        }
    }
    std::free(answer);
    xcb_disconnect(c);
    return result;
}

// Pastes the clipboard's picture, if it has one, and reports it.
void pastePicture() {
    const std::optional<QByteArray> png = pastedPng();
    if (!png)
        return;
    const QImage image = QImage::fromData(*png, "png").convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return;
    QCryptographicHash pixels(QCryptographicHash::Md5);
    for (int y = 0; y < image.height(); ++y)
        pixels.addData(
            QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4));
    say("image " + QByteArray::number(image.width()) + ' ' + QByteArray::number(image.height()) + ' ' +
        pixels.result().toHex());
}

// Reports the shortcuts the field receives, as a terminal would take them.
class KeyLog : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers held = key->modifiers();
            const bool modifierKey = key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift ||
                                     key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta ||
                                     key->key() == Qt::Key_Super_L || key->key() == Qt::Key_Super_R;
            if (!modifierKey && (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                say("key " + QKeySequence(key->keyCombination()).toString().toUtf8());
            if (key->key() == Qt::Key_V && (held & Qt::ControlModifier))
                QTimer::singleShot(0, watched, [] { pastePicture(); });
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QString title = QStringLiteral("Paste target");
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--title"));
        at >= 0 && at + 1 < arguments.size())
        title = arguments.at(at + 1);

    auto *window = new QWidget;
    window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(window);
    auto *field = new QLineEdit(window);
    layout->addWidget(field);
    KeyLog keyLog;
    field->installEventFilter(&keyLog);
    window->resize(320, 80);
    if (arguments.contains(QStringLiteral("--no-pid")) && !removeProcessName(window)) {
        say("failed to remove _NET_WM_PID");
        return 1;
    }

    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString &text) {
        if (text.isEmpty())
            return;
        say("received " + text.toUtf8());
        QTimer::singleShot(0, field, [field] { field->clear(); });
    });
    bool announced = false;
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, [&](QWindow *focus) {
        if (announced || !focus || !window->windowHandle() || focus != window->windowHandle())
            return;
        announced = true;
        say(QByteArray("ready ") + QByteArray::number(window->winId()) + ' ' +
            QByteArray::number(::getpid()));
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (count <= 0) {
            app.quit();
            return;
        }
        const QByteArray lines(buffer, int(count));
        if (lines.contains("activate")) {
            window->raise();
            window->activateWindow();
        }
        if (lines.contains("close") && window) {
            delete window;
            window = nullptr;
            say("closed");
        }
    });

    window->show();
    window->raise();
    window->activateWindow();
    field->setFocus();
    return app.exec();
}
