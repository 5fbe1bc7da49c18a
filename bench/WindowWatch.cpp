/*
 * Follows the windows of an X display over an xcb connection and keeps two records: each mapping
 * it learns of, and the windows mapped now. connect() subscribes to the root's events, takes in
 * the windows already there, and has a socket notifier call readEvents() from then on. The queries
 * by process tree drain waiting events themselves first, so they are current even when Qt's event
 * loop has not run. A window's pid and title are read when it is mapped and not updated until it
 * is mapped again.
 */
#include "WindowWatch.h"

#include <xcb/xcb.h>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

namespace {

// Frees what xcb hands over with malloc.
template <typename T>
struct Freed {
    T* value;
    // free() accepts null, so an absent reply needs no check. Do not copy a Freed: both copies
    // would free the same pointer.
    ~Freed() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

std::vector<WindowWatch::Window> inTree(const std::vector<WindowWatch::Window>& windows,
                                        const ProcessTree& tree) {
    std::vector<WindowWatch::Window> found;
    for (const WindowWatch::Window& window : windows) {
        if (tree.contains(window.pid)) found.push_back(window);
    }
    return found;
}

}  // namespace

std::expected<std::unique_ptr<WindowWatch>, QString> WindowWatch::connect(const QString& display) {
    std::unique_ptr<WindowWatch> watch(new WindowWatch);
    int screenNumber = 0;
    watch->connection_ = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that too must be disconnected; the
    // destructor does it when `watch` goes.
    if (xcb_connection_has_error(watch->connection_))
        return std::unexpected(QStringLiteral("no connection to the display %1").arg(display));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(watch->connection_));
    // Steps to the screen that the display's name asks for: none for ":1" or ":1.0", one for
    // ":1.1".
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    watch->root_ = screens.data->root;
    // The atoms come before the first noteMapped(), which reads properties with them.
    watch->pidAtom_ = watch->atom("_NET_WM_PID");
    watch->nameAtom_ = watch->atom("_NET_WM_NAME");
    watch->utf8Atom_ = watch->atom("UTF8_STRING");
    watch->protocolsAtom_ = watch->atom("WM_PROTOCOLS");
    watch->deleteAtom_ = watch->atom("WM_DELETE_WINDOW");

    // Without a window manager every top-level window is a child of the root, whose
    // substructure events tell each map and unmap.
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Subscribing before the query leaves no gap: a window mapped in between comes as an event. It
    // may also be in the tree, and then shown_ holds it twice and mapped_ once. The check waits
    // for the server's answer.
    const Freed<xcb_generic_error_t> refused{xcb_request_check(
        watch->connection_,
        xcb_change_window_attributes_checked(watch->connection_, watch->root_, XCB_CW_EVENT_MASK, &mask))};
    if (refused) return std::unexpected(QStringLiteral("the display %1 refused to be watched").arg(display));
    const Freed<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(watch->connection_, xcb_query_tree(watch->connection_, watch->root_), nullptr)};
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.value);
        for (int i = 0; i < xcb_query_tree_children_length(tree.value); ++i) {
            const Freed<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
                watch->connection_, xcb_get_window_attributes(watch->connection_, children[i]), nullptr)};
            // A window that exists unmapped is left to its later map event; one destroyed since
            // the query gives no reply.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) watch->noteMapped(children[i]);
        }
    }
    watch->notifier_ =
        new QSocketNotifier(xcb_get_file_descriptor(watch->connection_), QSocketNotifier::Read, watch.get());
    QObject::connect(watch->notifier_, &QSocketNotifier::activated, watch.get(), &WindowWatch::readEvents);
    // Waiting for the replies above may have moved events from the socket into xcb's queue, where
    // the notifier does not see them.
    watch->readEvents();
    return watch;
}

WindowWatch::~WindowWatch() {
    // The notifier goes first, since xcb_disconnect closes the descriptor it watches.
    delete notifier_;
    if (connection_) xcb_disconnect(connection_);
}

std::vector<WindowWatch::Window> WindowWatch::shownBy(const ProcessTree& tree) {
    readEvents();
    return inTree(shown_, tree);
}

std::vector<WindowWatch::Window> WindowWatch::mappedBy(const ProcessTree& tree) {
    readEvents();
    std::vector<Window> mapped;
    for (const auto& [id, window] : mapped_)
        mapped.push_back(window);
    return inTree(mapped, tree);
}

int WindowWatch::askToClose(const ProcessTree& tree) {
    const std::vector<Window> windows = mappedBy(tree);
    for (const Window& window : windows) {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window.id;
        message.type = protocolsAtom_;
        message.data.data32[0] = deleteAtom_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window. The program may still decline to close, so the count returned is of requests,
        // not of closed windows.
        xcb_send_event(connection_, 0, window.id, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
    }
    // Requests stay in xcb's buffer until flushed, and no reply is awaited here that would push
    // them out.
    xcb_flush(connection_);
    return static_cast<int>(windows.size());
}

void WindowWatch::readEvents() {
    while (const Freed<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
        // The top bit only marks an event sent by another client, so it is masked off. Errors of
        // unchecked requests arrive here as type 0 and fall to the default.
        switch (event->response_type & ~0x80) {
            case XCB_MAP_NOTIFY:
                noteMapped(reinterpret_cast<const xcb_map_notify_event_t*>(event.value)->window);
                break;
            // Only mapped_ forgets the window; shown_ keeps it for shownBy().
            case XCB_UNMAP_NOTIFY:
                mapped_.erase(reinterpret_cast<const xcb_unmap_notify_event_t*>(event.value)->window);
                break;
            case XCB_DESTROY_NOTIFY:
                mapped_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event.value)->window);
                break;
            default:
                break;
        }
    }
}

// A window that has gone by now gives no replies and is noted with pid 0, which matches no process
// tree. Lengths are asked in units of 4 bytes: 1 for the pid, 256 for up to 1024 bytes of title.
void WindowWatch::noteMapped(quint32 id) {
    Window window{.id = id, .pid = 0, .title = {}};
    const Freed<xcb_get_property_reply_t> pid{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, id, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr)};
    if (pid && xcb_get_property_value_length(pid.value) == 4)
        window.pid = *static_cast<const quint32*>(xcb_get_property_value(pid.value));
    const Freed<xcb_get_property_reply_t> name{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, id, nameAtom_, utf8Atom_, 0, 256), nullptr)};
    if (name)
        window.title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.value)),
                                         xcb_get_property_value_length(name.value));
    // A window hidden and shown again is in shown_ twice, while mapped_ holds it once, with its
    // latest title.
    shown_.push_back(window);
    mapped_[id] = window;
}

// The 0 makes the server create an atom that does not exist yet, so the watch can connect before
// any program has used the name.
quint32 WindowWatch::atom(const char* name) const {
    const Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr)};
    return reply ? reply->atom : static_cast<quint32>(XCB_ATOM_NONE);
}
