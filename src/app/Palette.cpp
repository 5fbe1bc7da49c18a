/*
 * Holds one light and three dark palettes as constants and picks one from the look and the
 * system's setting.
 */
#include "Palette.h"

namespace {

// The values follow the order of Palette's fields, so moving a field there means moving its value
// in all four palettes. In each of them menuTint repeats the surface colour.
constexpr Palette light{0xF1F5F9, 0xFFFFFF, 0x000A35, 0x444C6E, 0x64748B, 0x7549EA,
                        0x1A7F3B, 0xB45309, 0xB91C1C, 0xFFFFFF, 0.2,      false};
constexpr Palette midnight{0x070C24, 0x0E1638, 0xEEF0FB, 0xB3BAD8, 0x9BA4C9, 0xA48CFF,
                           0x4ADE80, 0xFBBF24, 0xF87171, 0x0E1638, 0.4,      true};
constexpr Palette graphite{0x0C0E12, 0x16191F, 0xECEEF2, 0xB4BAC4, 0x9CA3AF, 0xA48CFF,
                           0x4ADE80, 0xFBBF24, 0xF87171, 0x16191F, 0.4,      true};
constexpr Palette dusk{0x1B2134, 0x262E45, 0xE9ECF5, 0xBDC4D5, 0xA9B2C7, 0xB5A1FF,
                       0x4ADE80, 0xFBBF24, 0xF87171, 0x262E45, 0.4,      true};

}  // namespace

Palette Palette::of(const LookChoice& look, bool systemIsDark) {
    // The system's setting counts only in automatic mode; an explicit dark look stays dark on a
    // light system.
    const bool dark = look.appearance == LookChoice::Mode::dark ||
                      (look.appearance == LookChoice::Mode::automatic && systemIsDark);
    if (!dark) return light;
    switch (look.darkLook) {
        case LookChoice::DarkLook::midnight:
            return midnight;
        case LookChoice::DarkLook::graphite:
            return graphite;
        case LookChoice::DarkLook::dusk:
            return dusk;
    }
    // Gives a palette even for a value that none of the cases names.
    return midnight;
}
