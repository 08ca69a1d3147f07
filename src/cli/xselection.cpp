/*
 * Offers the text on the X clipboard by owning the CLIPBOARD selection (and PRIMARY when asked)
 * from a hidden window, and serves it to programs that paste. OfferClipboardText connects and
 * finds the screen, then creates the window and interns the atoms. It gets a server timestamp,
 * claims the selections and checks the claim. It then loops, answering SelectionRequest events and
 * noting SelectionClear ones, until every claimed selection is lost or the time runs out.
 * Connection closes the display on every return path; atom and ownerOf each make one round trip
 * and free its reply.
 */
#include "cli/xselection.h"
#include "cli/lang.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vc::cli {
namespace {

// Its destructor disconnects, so each early return of OfferClipboardText closes the display
// connection.
struct Connection {
    xcb_connection_t *c = nullptr;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

// With only_if_exists 0 the server creates the atom when it is missing; a failed reply yields
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The selection's current owner window, or XCB_WINDOW_NONE when the reply fails.
xcb_window_t ownerOf(xcb_connection_t *c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t *r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t w = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return w;
}

}  // namespace

OfferResult OfferClipboardText(QByteArrayView utf8, int seconds, bool alsoPrimary, QString &error,
                               void (*ready)()) {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = Tr("没有可用的图形显示 (DISPLAY 未设置)。", "No graphical display (DISPLAY is not set).");
        return OfferResult::NoDisplay;
    }
    Connection conn;
    int screenNumber = 0;
    // With a null name libxcb reads DISPLAY itself and stores the screen it names in screenNumber,
    // e.g. ":0.1" gives 1.
    conn.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn.c)) {
        error = Tr("无法连接图形显示 %1。", "Cannot connect to the display %1.")
                    .arg(QString::fromLocal8Bit(display));
        return OfferResult::NoDisplay;
    }
    xcb_connection_t *c = conn.c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen named by DISPLAY, stopping early when the setup lists fewer screens.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    const xcb_screen_t *screen = it.data;
    if (!screen) {
        error = Tr("图形显示没有屏幕。", "The display has no screen.");
        return OfferResult::NoDisplay;
    }

    // A 1x1 input-only window under the root owns the selections and receives requests; it asks
    // only for property changes, which the timestamp step needs.
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t utf8String = atom(c, "UTF8_STRING");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t timestampAtom = atom(c, "TIMESTAMP");
    const xcb_atom_t text = atom(c, "TEXT");
    const xcb_atom_t mimeText = atom(c, "text/plain;charset=utf-8");
    const xcb_atom_t hint = atom(c, "x-kde-passwordManagerHint");
    const xcb_atom_t stamp = atom(c, "VELLUMCASK_TIME");

    // The server's time for the ownership: a property change on our window brings it.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    // Appending zero bytes leaves the property empty but still makes the server send
    // PropertyNotify.
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    // Blocks until that PropertyNotify arrives and drops every other event before it. The 0x7F
    // mask clears the bit that marks events sent by clients. If the wait ends without one, time
    // stays XCB_CURRENT_TIME.
    while (xcb_generic_event_t *e = xcb_wait_for_event(c)) {
        const bool found = (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
        if (found) time = reinterpret_cast<xcb_property_notify_event_t *>(e)->time;
        std::free(e);
        if (found) break;
    }

    std::vector<xcb_atom_t> owned{clipboard};
    if (alsoPrimary) owned.push_back(XCB_ATOM_PRIMARY);
    // The server can refuse a claim without an error, so each owner is read back below.
    for (xcb_atom_t selection : owned) xcb_set_selection_owner(c, window, selection, time);
    for (xcb_atom_t selection : owned) {
        if (ownerOf(c, selection) != window) {
            error = Tr("无法占用剪贴板。", "Cannot take the clipboard.");
            return OfferResult::Failure;
        }
    }
    // ready runs only after every claimed selection is confirmed as the window's.
    if (ready) ready();
    // stillOurs[i] tracks owned[i]; a SelectionClear for that selection turns it false.
    std::vector<bool> stillOurs(owned.size(), true);

    const xcb_atom_t offered[] = {targets, timestampAtom, utf8String, mimeText, text, XCB_ATOM_STRING, hint};
    auto answer = [&](const xcb_selection_request_event_t *req) {
        // A requestor that names no property gets the reply in a property named after the target.
        xcb_atom_t property = req->property == XCB_ATOM_NONE ? req->target : req->property;
        if (req->target == targets) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property, XCB_ATOM_ATOM, 32,
                                sizeof offered / sizeof offered[0], offered);
        } else if (req->target == timestampAtom) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &time);
        } else if (req->target == utf8String || req->target == mimeText || req->target == text ||
                   req->target == XCB_ATOM_STRING) {
            // The texts are UTF-8 (a password's printable ASCII is the same in every one).
            xcb_atom_t type = utf8String;
            if (req->target == XCB_ATOM_STRING) type = XCB_ATOM_STRING;
            if (req->target == mimeText) type = mimeText;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property, type, 8,
                                static_cast<uint32_t>(utf8.size()), utf8.constData());
        } else if (req->target == hint) {
            // The password-manager hint is answered with the 6-byte text "secret", typed as the
            // hint atom.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property, hint, 8, 6, "secret");
        } else {
            property = XCB_ATOM_NONE;  // a form the tool does not offer
        }
        // Every request gets a SelectionNotify, refused ones included, so the requestor stops
        // waiting; a property of None tells it the conversion failed.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = req->time;
        notify.requestor = req->requestor;
        notify.selection = req->selection;
        notify.target = req->target;
        notify.property = property;
        xcb_send_event(c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(c);
    };

    QElapsedTimer clock;
    clock.start();
    // Kept in qint64 so a large seconds value cannot overflow; 20 seconds gives 20000.
    const qint64 limitMs = qint64(seconds) * 1000;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        // Drains every queued event before sleeping, since poll sees only the socket and not
        // events libxcb already read.
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7F;
            if (type == XCB_SELECTION_REQUEST) {
                answer(reinterpret_cast<xcb_selection_request_event_t *>(e));
            } else if (type == XCB_SELECTION_CLEAR) {
                const xcb_atom_t lost = reinterpret_cast<xcb_selection_clear_event_t *>(e)->selection;
                for (std::size_t i = 0; i < owned.size(); ++i)
                    if (owned[i] == lost) stillOurs[i] = false;
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c)) {
            error = Tr("与图形显示的连接中断。", "The connection to the display was lost.");
            return OfferResult::Failure;
        }
        // Taken: the clipboard is another program's now (and the selection, where set).
        bool anyOurs = false;
        for (bool ours : stillOurs) anyOurs = anyOurs || ours;
        // Taken only once every claimed selection is lost; losing PRIMARY alone keeps the offer
        // running.
        if (!anyOurs) return OfferResult::Taken;
        const qint64 left = limitMs - clock.elapsed();
        // poll waits at most a second or until input arrives; with 2500 ms left it waits up to
        // 1000.
        if (left <= 0) break;
        ::poll(&fd, 1, static_cast<int>(std::min<qint64>(left, 1000)));
    }
    // Time is up: what is still ours is emptied (no owner, no text).
    for (std::size_t i = 0; i < owned.size(); ++i)
        if (stillOurs[i] && ownerOf(c, owned[i]) == window)
            xcb_set_selection_owner(c, XCB_WINDOW_NONE, owned[i], time);
    // Sends the release requests before the connection closes.
    xcb_flush(c);
    return OfferResult::TimeUp;
}

}  // namespace vc::cli
