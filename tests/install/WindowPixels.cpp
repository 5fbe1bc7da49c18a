// window-pixels TITLE RRGGBB...: reads the X display's root window as the screen shows it and
// prints how many of its pixels have one of the colours inside the mapped top-level window
// named TITLE and how many outside it ("inside N outside M windows K", K the mapped top-level
// windows). Exits 1 when there is no display or no such window. No window manager is assumed:
// a top-level window's position is its place on the root window.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

std::string windowName(xcb_connection_t* connection, xcb_window_t window) {
    Owned<xcb_get_property_reply_t> name(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr),
        &std::free);
    if (!name) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                       xcb_get_property_value_length(name.get()));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window-pixels TITLE RRGGBB...\n");
        return 2;
    }
    std::set<std::uint32_t> colours;
    for (int index = 2; index < argc; ++index)
        colours.insert(static_cast<std::uint32_t>(std::strtoul(argv[index], nullptr, 16)));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;

    Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree) return 1;
    int mapped = 0;
    bool found = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection,
                                            xcb_get_window_attributes(connection, children[index]), nullptr),
            &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        Owned<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[index]), nullptr),
            &std::free);
        if (!geometry || geometry->width <= 1 || geometry->height <= 1) continue;
        ++mapped;
        if (windowName(connection, children[index]) == argv[1]) {
            found = true;
            left = geometry->x;
            top = geometry->y;
            right = left + geometry->width;
            bottom = top + geometry->height;
        }
    }
    if (!found) return 1;

    Owned<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
                            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) <
                      int(screen->width_in_pixels) * int(screen->height_in_pixels) * 4)
        return 1;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    long inside = 0;
    long outside = 0;
    for (int y = 0; y < screen->height_in_pixels; ++y) {
        for (int x = 0; x < screen->width_in_pixels; ++x) {
            if (!colours.contains(pixels[y * screen->width_in_pixels + x] & 0xffffff)) continue;
            ++(x >= left && x < right && y >= top && y < bottom ? inside : outside);
        }
    }
    std::printf("inside %ld outside %ld windows %d\n", inside, outside, mapped);
    xcb_disconnect(connection);
    return 0;
}
