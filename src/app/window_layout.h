// Where the main window's pieces lie, in client pixels: one place for the
// painting, the repaints the core asks for, and the tests that look at them.
#pragma once

#include <cstdint>

struct WindowPoint {
    int32_t x;
    int32_t y;
};

struct WindowSize {
    int32_t cx;
    int32_t cy;
};

// A rectangle, right and bottom exclusive.
struct WindowRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr WindowPoint STATUS_LINE_AT{33, 90};
constexpr WindowPoint FIRMWARE_LABEL_AT{23, 45};
constexpr WindowPoint VERSION_CAPTION_AT{200, 45};
constexpr WindowPoint VERSION_AT{360, 45};
constexpr WindowPoint PROGRESS_BAR_AT{23, 67};
constexpr int32_t PROGRESS_BAR_FULL_WIDTH = 389; // the bar's width at 100 percent
constexpr int32_t PROGRESS_BAR_HEIGHT = 13;
// The bar's area at 100 percent, which a progress message repaints.
constexpr WindowRect PROGRESS_BAR_AREA{PROGRESS_BAR_AT.x, PROGRESS_BAR_AT.y,
                                       PROGRESS_BAR_AT.x + PROGRESS_BAR_FULL_WIDTH,
                                       PROGRESS_BAR_AT.y + PROGRESS_BAR_HEIGHT};

// Where the status line is drawn when an update starts or finishes.
constexpr WindowRect STATUS_AREA{15, 83, 215, 118};
// The refusal texts are wider than STATUS_AREA, so they repaint the status
// line across the window's whole width (the window clips the right edge).
constexpr WindowRect STATUS_LINE_FULL_WIDTH{0, 83, 32767, 118};

// Where each text may reach, so that no text is drawn over another piece: a
// longer one is cut with an ellipsis. Each starts at its text's position and
// is as high as its font's cell, descenders included.
constexpr WindowRect STATUS_TEXT_AREA{STATUS_LINE_AT.x, STATUS_LINE_AT.y, PROGRESS_BAR_AREA.right, 110};
constexpr WindowRect FIRMWARE_LABEL_AREA{FIRMWARE_LABEL_AT.x, FIRMWARE_LABEL_AT.y, VERSION_CAPTION_AT.x - 5, 64};
constexpr WindowRect VERSION_CAPTION_AREA{VERSION_CAPTION_AT.x, VERSION_CAPTION_AT.y, VERSION_AT.x, 64};
constexpr WindowRect VERSION_AREA{VERSION_AT.x, VERSION_AT.y, PROGRESS_BAR_AREA.right, 64};

// The window's size when the skin has no NORMAL picture: room for the texts,
// the bar and the buttons of the default layout.
constexpr WindowSize DEFAULT_WINDOW_SIZE{435, 168};
